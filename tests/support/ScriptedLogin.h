#pragma once

// Login prompts for tests and benchmarks that run the login loop without the dialog.

#include "data/LoginPrompt.h"
#include "forms/FailureReport.h"

#include <QString>
#include <utility>

// A prompt whose messages and failure reports go where the windows send them, as the login
// dialog's do; what it collects is left to the class built on it.
class WindowLoginPrompt : public LoginPrompt
{
public:
    void Message(const QString &sText) override { WindowNotice().Message(sText); }
    void ErrorDisplay(const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode) override
    {
        WindowNotice().ErrorDisplay(sUserMsg, sInternalMsg, lInternalCode);
    }
};

// Logs in at the first try, as the login dialog would after the user typed the name and password.
// It counts its showings, and answers with the cancel flag that is set.
class ScriptedLogin : public WindowLoginPrompt
{
public:
    explicit ScriptedLogin(QString userName = QStringLiteral("ana"), QString passWord = QStringLiteral("tajna"))
        : name(std::move(userName))
        , password(std::move(passWord))
    { }

    void Display() override { ++shown; }
    qint16 Canceled() const override { return canceled; }
    QString UserName() const override { return name; }
    QString PassWord() const override { return password; }

    QString name;
    QString password;
    int shown = 0;
    qint16 canceled = 0;
};
