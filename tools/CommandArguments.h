#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// A command line split into positional arguments, options with a value (--persons 10 or
// --persons=10) and flags (--allow-duplicates), checked against what the command accepts.
class CommandArguments
{
public:
    // Throws UsageError for an unknown option, an option without its value, or the wrong number
    // of positional arguments.
    CommandArguments(const QStringList &arguments, int positionalCount, const QStringList &valueOptions,
        const QStringList &flagOptions);

    const QString &at(int index) const { return m_positional.at(index); }
    bool hasValue(const QString &option) const { return m_values.contains(option); }
    QString value(const QString &option) const { return m_values.value(option); }
    bool flag(const QString &option) const { return m_flags.contains(option); }
    // A required option's value as a whole number from 0 to maximum.
    qint64 count(const QString &option, qint64 maximum) const;

private:
    QStringList m_positional;
    QHash<QString, QString> m_values;
    QSet<QString> m_flags;
};

// Wrong use of a command: reported with the command's usage text and exit status 2.
struct UsageError
{
    QString message;
};
