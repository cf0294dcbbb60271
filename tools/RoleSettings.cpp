/*
 * Keeps one fixed list of PostgreSQL role settings, writes it to a login role and checks a role
 * against it. Both directions walk the same list, so an entry added there is set and checked
 * without further change. Values set on a role take effect at its next login, not in sessions
 * already open.
 */
#include "RoleSettings.h"

#include "AdminDatabase.h"
#include "ServerDatabase.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Statement.h"

namespace admin {

const QList<RoleSetting> &userRoleSettings()
{
    static const QList<RoleSetting> settings {
        { QStringLiteral("idle_in_transaction_session_timeout"), QStringLiteral("1min") },
        { QStringLiteral("statement_timeout"), QStringLiteral("1min") },
        { QStringLiteral("lock_timeout"), QStringLiteral("1min") },
        { QStringLiteral("DateStyle"), QStringLiteral("ISO, YMD") },
    };
    return settings;
}

void applyUserRoleSettings(dao::Connection &db, const QString &role)
{
    // The value is quoted as one literal, so the comma in "ISO, YMD" stays inside it; the setting
    // name goes in bare.
    for (const RoleSetting &setting : userRoleSettings())
        db.execute(QStringLiteral("ALTER ROLE %1 SET %2 = %3")
                       .arg(quoteIdentifier(db, role), setting.name, quoteLiteral(db, setting.value)),
            source());
}

QStringList missingUserRoleSettings(dao::Connection &db, const QString &role)
{
    // The role's own settings for every database (those of one database alone do not count).
    dao::Statement read(db,
        QStringLiteral("SELECT lower(split_part(unnest(s.setconfig), '=', 1)) FROM pg_db_role_setting s JOIN "
                       "pg_roles r ON r.oid = s.setrole WHERE r.rolname = ? AND s.setdatabase = 0"),
        source());
    read.bindText(1, role);
    dao::StatementScope scope(read);
    QStringList present;
    while (read.step())
        present << read.text(0);
    QStringList missing;
    for (const RoleSetting &setting : userRoleSettings()) {
        // Only names are compared, in lower case: "DateStyle=ISO, YMD" is read as "datestyle". A
        // setting with another value counts as present.
        if (!present.contains(setting.name.toLower()))
            missing << setting.name;
    }
    return missing;
}

} // namespace admin
