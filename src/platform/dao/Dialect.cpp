/*
 * Picks the SQL text for one of two engines from the engine value a Dialect holds. The methods
 * only build strings and run nothing; an empty string means there is no statement to run.
 */
#include "platform/dao/Dialect.h"

namespace dao {

const Dialect &Dialect::of(Engine engine)
{
    static const Dialect sqlite(Engine::Sqlite);
    static const Dialect postgres(Engine::Postgres);
    return engine == Engine::Sqlite ? sqlite : postgres;
}

QString Dialect::quoteName(const QString &name)
{
    QString quoted = name;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too.
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString Dialect::valueAsText(const QString &expression) const
{
    return m_engine == Engine::Sqlite ? QStringLiteral("quote(%1)").arg(expression)
                                      : QStringLiteral("%1::text").arg(expression);
}

QString Dialect::isDistinctFrom() const
{
    // With null against 5 both operators give true, where <> would give null.
    return m_engine == Engine::Sqlite ? QStringLiteral("IS NOT") : QStringLiteral("IS DISTINCT FROM");
}

QString Dialect::ascendingKey(const QString &key) const
{
    return m_engine == Engine::Sqlite ? key : key + QStringLiteral(" NULLS LAST");
}

QString Dialect::insertionOrder(const QString &key) const
{
    return m_engine == Engine::Sqlite ? QStringLiteral("rowid") : key;
}

QString Dialect::refreshStatisticsSql(const QString &tables) const
{
    // PostgreSQL refuses VACUUM inside a transaction block.
    return m_engine == Engine::Sqlite ? QString() : QStringLiteral("VACUUM (ANALYZE) %1").arg(tables);
}

QString Dialect::largeCacheSql() const
{
    // A negative cache_size counts KiB, not pages: 262144 KiB is 256 MiB.
    return m_engine == Engine::Sqlite ? QStringLiteral("PRAGMA cache_size = -262144") : QString();
}

} // namespace dao
