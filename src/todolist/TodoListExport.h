#pragma once

#include <QtGlobal>

// The to-do component is a shared library of its own; its classes are exported when it is built
// and imported by the program.
#if defined(TARNEL_TODOLIST_LIBRARY)
#define TARNEL_TODOLIST_EXPORT Q_DECL_EXPORT
#else
#define TARNEL_TODOLIST_EXPORT Q_DECL_IMPORT
#endif
