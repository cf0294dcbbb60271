#pragma once

// What the benchmarks share: running a helper program to its end, the process's resident and
// peak memory, and the table of medians of steps timed in runs of their own.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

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

// Adds what one run printed, a line "step<TAB>milliseconds" a figure, to its step's figures.
inline void takeFigures(const QByteArray &output, std::vector<std::vector<double>> &figures)
{
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() == 2 && parts[0].toUInt() < figures.size())
            figures[parts[0].toUInt()].push_back(parts[1].toDouble());
    }
}

// Prints each step's median over the runs, with the least and the greatest figure.
inline void printMedians(
    const QString &database, int runs, const char *const steps[], const std::vector<std::vector<double>> &figures)
{
    std::printf("%s, %d runs (median; min - max)\n", qPrintable(database), runs);
    std::printf("%-52s %10s %22s\n", "step", "ms", "range");
    for (std::size_t s = 0; s < figures.size(); ++s) {
        std::vector<double> values = figures[s];
        if (values.empty())
            continue;
        std::sort(values.begin(), values.end());
        const double median = values.size() % 2 ? values[values.size() / 2]
                                                : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
        std::printf("%-52s %10.1f %10.1f - %9.1f\n", steps[s], median, values.front(), values.back());
    }
}
