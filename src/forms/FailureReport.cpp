#include "forms/FailureReport.h"

#include "app/CApplication.h"
#include "platform/Error.h"
#include "platform/ui/MessageBox.h"

void reportFailure(const QString &sentence, const Error &error)
{
    const CApplication app;
    const QString message = sentence + QStringLiteral("\n\n") + error.description();
    try {
        app.ErrorDisplay(message, error.description(), error.number());
    } catch (const Error &logError) {
        ui::MessageBox::show(message + QStringLiteral("\n\n") + logError.description(), ui::MessageBox::Exclamation,
                             app.Title());
    }
}
