#pragma once

#include <QString>

// How a data class tells the user something. The data layer holds no widget, so it talks to
// this interface and the windows implement it with message boxes and ERROR.LOG; tests record
// what would have been shown.
class UserNotice
{
public:
    virtual ~UserNotice() = default;

    // A message with an OK button and no icon, titled with the application title.
    virtual void Message(const QString &sText) = 0;
    // A failure meant for the user, as CApplication.ErrorDisplay reports it: logged to ERROR.LOG
    // and shown in a warning box. Throws the log's file error when the log cannot be written.
    virtual void ErrorDisplay(const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode) = 0;
};
