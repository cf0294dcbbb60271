#pragma once

#include <QString>
#include <exception>

// The one error type every layer throws: a number, a source naming the class and operation,
// and a description for the user. Numbers follow the platform the design was written for
// (3021 "No current record.", 0x80040001 for object error 1, 75 for a file access error).
class Error : public std::exception
{
public:
    static constexpr long ObjectError = 0x80040000L;

    Error(long number, QString source, QString description)
        : m_number(number)
        , m_source(std::move(source))
        , m_description(std::move(description))
        , m_what(m_description.toUtf8())
    { }

    long number() const { return m_number; }
    const QString &source() const { return m_source; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    long m_number;
    QString m_source;
    QString m_description;
    QByteArray m_what;
};
