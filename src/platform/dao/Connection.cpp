/*
 * Holds the engine-neutral side of a connection: defaults an engine may override, and a memory of
 * which queries had few keys. What noteKeysFew records for one query, keysLikelyFew answers for
 * the next that differs only in its numbers. Both take the same mutex around the shared set.
 */
#include "platform/dao/Connection.h"

#include "platform/dao/Dialect.h"
#include "platform/dao/SqliteEngine.h"
#include "platform/dao/Statement.h"

namespace dao {

Connection::~Connection() = default;

std::unique_ptr<Statement> Connection::prepare(const QString &sql, const QString &source)
{
    return std::make_unique<Statement>(*this, sql, source);
}

void Connection::endSnapshot(const QString &source, Statement *reading)
{
    // Reset comes before COMMIT because in SQLite a statement still being stepped keeps its read
    // lock.
    if (reading)
        reading->reset();
    execute(QStringLiteral("COMMIT"), source);
}

void Connection::startTogether(const std::vector<Statement *> &statements)
{
    // Runs in list order; a throw leaves the later statements unstarted.
    for (Statement *statement : statements)
        statement->start();
}

const Dialect &Connection::dialect() const
{
    return Dialect::of(engine());
}

std::shared_ptr<Connection> Connection::open(const QString &path, OpenMode mode, const QString &source)
{
    return SqliteConnection::open(path, mode, source);
}

std::unique_ptr<Statement> Connection::tablesStatement(const QStringList &)
{
    return nullptr;
}

namespace {

// A query's text with every run of digits as one '#'.
QString formOf(const QString &sql)
{
    // "id = 120 AND n = 7" becomes "id = # AND n = #"; digits inside names collapse too, so t1 and
    // t2 share a form.
    QString form;
    form.reserve(sql.size());
    bool digits = false;
    for (const QChar c : sql) {
        if (c.isDigit()) {
            if (!digits)
                form += QLatin1Char('#');
            digits = true;
        } else {
            form += c;
            digits = false;
        }
    }
    return form;
}

} // namespace

bool Connection::keysLikelyFew(const QString &keyQuery) const
{
    const QString form = formOf(keyQuery);
    const std::lock_guard<std::mutex> lock(m_formsMutex);
    return m_fewKeyForms.contains(form);
}

void Connection::noteKeysFew(const QString &keyQuery, bool few) const
{
    // A few hundred forms at most: a program asks its handful of queries over and over.
    constexpr qsizetype MostForms = 256;
    const QString form = formOf(keyQuery);
    const std::lock_guard<std::mutex> lock(m_formsMutex);
    if (!few) {
        m_fewKeyForms.remove(form);
        return;
    }
    // Emptying a full set loses only hints: forgotten forms count as long again.
    if (m_fewKeyForms.size() >= MostForms)
        m_fewKeyForms.clear();
    m_fewKeyForms.insert(form);
}

} // namespace dao
