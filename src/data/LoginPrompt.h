#pragma once

#include "data/UserNotice.h"

#include <QString>
#include <QtGlobal>

// What the login loop needs of the login dialog: show it once and, after it has closed, read
// what it collected. The data layer holds no widget, so the loop talks to this interface and
// the dialog implements it; tests feed scripted tries through it. The login loop's messages and
// failure reports go to the user through the same prompt.
class LoginPrompt : public UserNotice
{
public:
    virtual ~LoginPrompt() = default;

    // Shows the prompt and returns when it has closed.
    virtual void Display() = 0;
    // The cancel flag: True is -1, False 0.
    virtual qint16 Canceled() const = 0;
    // The user name as typed, nothing trimmed or converted.
    virtual QString UserName() const = 0;
    // The password as typed.
    virtual QString PassWord() const = 0;
};
