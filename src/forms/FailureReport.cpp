/*
 * Shows failures and notices in the application's own style, passing them to
 * CApplication::ErrorDisplay and falling back to a plain message box if that call itself throws an
 * Error.
 */
#include "forms/FailureReport.h"

#include "appinfo/CApplication.h"
#include "data/ServerNotice.h"
#include "platform/Error.h"
#include "platform/ui/MessageBox.h"

void reportFailure(const QString &sentence, const Error &error)
{
    const CApplication app;
    // CR LF, as every line of ERROR.LOG ends.
    const QString notice = sessionLimitNotice(error);
    // The user sees the sentence, the session limit notice if there is one, and the error text,
    // separated by blank lines; a null notice leaves no gap. The log gets the bare description.
    const QString message = sentence + QStringLiteral("\r\n\r\n")
        + (notice.isNull() ? QString() : notice + QStringLiteral("\r\n\r\n")) + error.description();
    try {
        app.ErrorDisplay(message, error.description(), error.number());
    } catch (const Error &logError) {
        // The log's own error is appended, so the user learns of both failures.
        ui::MessageBox::show(
            message + QStringLiteral("\r\n\r\n") + logError.description(), ui::MessageBox::Exclamation, app.Title());
    }
}

void reportNotice(const Error &notice, const QString &cause)
{
    const CApplication app;
    try {
        app.ErrorDisplay(notice.description(), cause, notice.number());
    } catch (const Error &logError) {
        ui::MessageBox::show(notice.description() + QStringLiteral("\r\n\r\n") + logError.description(),
            ui::MessageBox::Exclamation, app.Title());
    }
}

void WindowNotice::Message(const QString &sText)
{
    ui::MessageBox::show(sText, ui::MessageBox::OkOnly, CApplication().Title());
}

void WindowNotice::ErrorDisplay(const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode)
{
    CApplication().ErrorDisplay(sUserMsg, sInternalMsg, lInternalCode);
}
