#pragma once

#include <QDateTime>
#include <QString>

// What the program knows about itself: title, version, copyright, its folder and help file,
// and the error report that logs a failure to ERROR.LOG and tells the user. Holds no state;
// every caller makes its own instance.
class CApplication
{
public:
    QString Copyright() const;
    QString HelpFile() const;
    QString Path() const;
    QString Title() const;
    QString Version() const;

    // Appends an entry to ERROR.LOG in the current directory, then shows sUserMsg in a warning
    // box. A log that cannot be opened or written throws its file error and shows no box.
    // Defined with the windows' services (tarnel_services): the data layer, which links only
    // the rest of this class, reports failures through UserNotice instead.
    void ErrorDisplay(const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode) const;

    // The pieces above, open to tests and to callers that need them without the box.
    static QString versionText(int major, int minor, int revision);
    static QString folderWithSeparator(const QString &folder);
    static QString generalDate(const QDateTime &when);
    static QByteArray logEntry(
        const QDateTime &when, const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode);
    static void appendLogEntry(const QString &fileName, const QByteArray &entry);

    static constexpr const char *ErrorLogName = "ERROR.LOG";
};
