/*
 * Walks a command's arguments once and sorts them into positionals, named values and flags, so
 * that a constructed object already has the right number of positionals and no unknown option.
 * Each mismatch is thrown as a UsageError. The accessors then read the stored results, and only
 * the conversion to a number checks further.
 */
#include "CommandArguments.h"

CommandArguments::CommandArguments(
    const QStringList &arguments, int positionalCount, const QStringList &valueOptions, const QStringList &flagOptions)
{
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A single dash does not make an option: -5 is a positional argument, and so is whatever
        // follows a lone --.
        if (optionsEnded || !argument.startsWith(QStringLiteral("--"))) {
            m_positional << argument;
            continue;
        }
        if (argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = argument.mid(2);
        QString value;
        bool hasInlineValue = false;
        // --persons=10 gives the name persons and the value 10; --persons= gives an empty value
        // and does not take the next argument.
        if (const qsizetype equals = name.indexOf(QLatin1Char('=')); equals >= 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
            hasInlineValue = true;
        }
        if (valueOptions.contains(name)) {
            if (!hasInlineValue) {
                if (i + 1 >= arguments.size())
                    throw UsageError { QStringLiteral("--%1 needs a value").arg(name) };
                // The next argument is taken as it is, even when it starts with --.
                value = arguments.at(++i);
            }
            if (m_values.contains(name))
                throw UsageError { QStringLiteral("--%1 is given twice").arg(name) };
            m_values.insert(name, value);
        } else if (flagOptions.contains(name)) {
            if (hasInlineValue)
                throw UsageError { QStringLiteral("--%1 takes no value").arg(name) };
            m_flags.insert(name);
        } else {
            throw UsageError { QStringLiteral("unknown option %1").arg(argument) };
        }
    }
    if (m_positional.size() < positionalCount)
        throw UsageError { QStringLiteral("too few arguments") };
    if (m_positional.size() > positionalCount)
        throw UsageError {
            QStringLiteral("too many arguments (unexpected \"%1\")").arg(m_positional.at(positionalCount))
        };
}

qint64 CommandArguments::count(const QString &option, qint64 maximum) const
{
    if (!m_values.contains(option))
        throw UsageError { QStringLiteral("--%1 is required").arg(option) };
    bool ok = false;
    // Text such as 10x, an empty value or a number too large for 64 bits leaves ok false.
    const qint64 number = m_values.value(option).toLongLong(&ok);
    if (!ok || number < 0 || number > maximum)
        throw UsageError { QStringLiteral("--%1 needs a whole number from 0 to %2, not \"%3\"")
                               .arg(option)
                               .arg(maximum)
                               .arg(m_values.value(option)) };
    return number;
}
