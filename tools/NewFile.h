#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A file that appears at its final path only when it is complete, and never over an existing
// file. It is built under a hidden temporary name in the same folder (mode 0600: the files
// tarnel-admin writes hold password hashes or customers' data) and linked into place by
// commit(); until then, or when anything fails, the final path is untouched and the temporary
// file is removed again. One that a killed run left behind (".NAME.XXXXXX", with its SQLite
// companions) is removed by the next NewFile of the same final path: each run holds a lock on its
// own temporary file while it lives.
class NewFile
{
public:
    // Refuses a final path that exists (also as a dangling link) or whose folder is missing.
    explicit NewFile(const QString &finalPath);
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;
    ~NewFile();

    const QString &finalPath() const { return m_finalPath; }
    // The file to build (by writeAll, or by SQLite); it exists, empty, from the start.
    const QString &temporaryPath() const { return m_temporaryPath; }

    // Replaces the temporary file's contents.
    void writeAll(const QByteArray &data);
    // Adds to the end of the temporary file, for a file written piece by piece.
    void append(QByteArrayView data);
    // Flushes the temporary file to disk and puts it at the final path.
    void commit();

    // Throws a clear error when path exists; for commands that write a new file.
    static void refuseExisting(const QString &path);

private:
    QString m_finalPath;
    QString m_temporaryPath;
    bool m_committed = false;
    int m_lock = -1; // the temporary file, locked while this run lives
    int m_appendFd = -1; // open while the file is written by append()
};
