#pragma once

#include <QString>

namespace ui {

// The program's string table (resources/strings/strings.tsv): number, a tab, the text.
// An unknown number gives the empty string.
QString resourceString(int id);

} // namespace ui
