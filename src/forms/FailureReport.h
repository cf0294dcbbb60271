#pragma once

class Error;
class QString;

// Tells the user that an action failed: a Serbian sentence of ours with the engine's text under
// it, logged to ERROR.LOG. When the log itself cannot be written the message is shown all the
// same; the caller keeps the typed text and goes on.
void reportFailure(const QString &sentence, const Error &error);
