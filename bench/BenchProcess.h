#pragma once

// What the benchmarks share: running a helper program to its end, and the process's resident
// and peak memory.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>

// Runs a program with the given standard input; its error output is shown when it fails.
inline bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return process.exitCode() == 0;
}

// A figure of this process's /proc/self/status ("VmRSS", "VmHWM"), in KiB; -1 when it cannot
// be read.
inline long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// The peak resident memory of this process so far (VmHWM), in KiB; -1 when it cannot be read.
inline long peakKiB()
{
    return statusKiB("VmHWM");
}

// Sets the peak (VmHWM) to the memory resident now: writing 5 to clear_refs (Linux 4.0 and
// later).
inline void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}
