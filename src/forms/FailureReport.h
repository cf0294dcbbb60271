#pragma once

#include "data/UserNotice.h"

class Error;
class QString;

// What the data classes tell the user, shown as the windows show it: a message box titled with
// the application title, and failures through CApplication.ErrorDisplay (ERROR.LOG and a
// warning box).
class WindowNotice : public UserNotice
{
public:
    void Message(const QString &sText) override;
    void ErrorDisplay(const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode) override;
};

// Tells the user that an action failed: a Serbian sentence of ours with the engine's text under
// it, logged to ERROR.LOG. When the log itself cannot be written the message is shown all the
// same; the caller keeps the typed text and goes on.
void reportFailure(const QString &sentence, const Error &error);

// Tells the user what a data class did about a failure (notice, shown as it stands), logged to
// ERROR.LOG with the failure's own text (cause); shown all the same when the log cannot be written.
void reportNotice(const Error &notice, const QString &cause);
