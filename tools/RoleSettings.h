#pragma once

#include <QString>
#include <QStringList>

namespace dao {
class Connection;
}

namespace admin {

// The settings every user's login role gets on the server, so that no one desktop can hold
// the team's rows or the server's time without end: a transaction left idle, a statement, and a
// wait for a lock are each ended after a minute (far beyond anything Tarnel's own work takes,
// the background key read of a log of ten million entries included: it asks in short
// requests), and dates come in the one style the program reads.
struct RoleSetting
{
    QString name;
    QString value;
};
const QList<RoleSetting> &userRoleSettings();

// Gives a role every setting of userRoleSettings() (ALTER ROLE ... SET).
void applyUserRoleSettings(dao::Connection &db, const QString &role);
// The names of the settings of userRoleSettings() that a role has no value of its own for.
QStringList missingUserRoleSettings(dao::Connection &db, const QString &role);

} // namespace admin
