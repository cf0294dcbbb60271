// The one part of CApplication that shows a window, so it lives with the windows' services; the
// rest of the class needs Qt Core only and serves the data layer as well.

#include "appinfo/CApplication.h"
#include "platform/Error.h"
#include "platform/ui/MessageBox.h"

#include <QDateTime>
#include <QDir>
#include <cstdio>

void CApplication::ErrorDisplay(const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode) const
{
    const QByteArray entry = logEntry(QDateTime::currentDateTime(), sUserMsg, sInternalMsg, lInternalCode);
    try {
        appendLogEntry(QDir::current().filePath(QString::fromLatin1(ErrorLogName)), entry);
    } catch (const Error &error) {
        // The entry is not lost with the log: standard error gets it, and why the log refused it.
        std::fwrite(entry.constData(), 1, size_t(entry.size()), stderr);
        std::fprintf(stderr, "%s\n", error.description().toUtf8().constData());
        std::fflush(stderr);
        throw;
    }
    ui::MessageBox::show(sUserMsg, ui::MessageBox::Exclamation, Title());
}
