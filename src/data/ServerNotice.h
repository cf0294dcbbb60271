#pragma once

#include <QString>

class Error;

// What the user is told, in the program's words, of a server that refused a session for a
// connection limit (the user's own, or the server's); null for any other failure. The engine's
// text, with the server's reason, goes under it.
QString sessionLimitNotice(const Error &error);
