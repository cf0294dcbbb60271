// How long the login loop takes to refuse a try, for a name that exists (wrong password) and for
// a name that does not. The two must cost the same, or the time of a refusal tells which user
// names exist. The database is made by tarnel-admin, so the stored hashes have the cost every
// real installation has. Times are from the end of one try to the start of the next (the name
// search, the password check and the refusal), medians over the rounds, tries interleaved.
//
// Usage: bench_login [rounds]   (default 40; the database is made in a temporary folder)

#include "BenchProcess.h"
#include "data/CSalesPerson.h"
#include "platform/ui/MessageBox.h"
#include "support/ScriptedLogin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Try
{
    QString userName;
    QString password;
    int kind; // index into the kinds below; -1 for the closing cancel
};

const char *const Kinds[] = { "existing name, wrong password", "unknown name" };

// Feeds one try per showing and times each from its showing to the next.
class TimedLogin : public WindowLoginPrompt
{
public:
    explicit TimedLogin(std::vector<Try> tries)
        : m_tries(std::move(tries))
    {
        m_timer.start();
    }

    void Display() override
    {
        const qint64 now = m_timer.nsecsElapsed();
        if (m_next > 0 && m_tries[m_next - 1].kind >= 0)
            m_times[m_tries[m_next - 1].kind].push_back((now - m_shownAt) / 1e6);
        ++m_next;
        m_shownAt = m_timer.nsecsElapsed();
    }
    qint16 Canceled() const override { return current().kind < 0 ? -1 : 0; }
    QString UserName() const override { return current().userName; }
    QString PassWord() const override { return current().password; }

    std::vector<double> m_times[2];

private:
    const Try &current() const { return m_tries[m_next - 1]; }

    std::vector<Try> m_tries;
    size_t m_next = 0;
    QElapsedTimer m_timer;
    qint64 m_shownAt = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("tarnel.mdb"));
    const QString admin = QStringLiteral(TARNEL_PROGRAM_DIR "/tarnel-admin");
    if (!run(admin, { QStringLiteral("init"), database }))
        return 1;
    // A few users, so that the name search is not a one-row table.
    for (const char *name : { "ana", "bench", "zoran" })
        if (!run(admin, { QStringLiteral("add-user"), database, QString::fromLatin1(name) }, "secret-1\n"))
            return 1;

    ui::MessageBox::setHandler([](const ui::MessageBox::Shown &) { return ui::MessageBox::ResultOk; });
    std::vector<Try> tries;
    for (int i = 0; i < rounds; ++i) {
        tries.push_back({ QStringLiteral("bench"), QStringLiteral("wrong-%1").arg(i), 0 });
        tries.push_back({ QStringLiteral("nobody%1").arg(i), QStringLiteral("wrong-%1").arg(i), 1 });
    }
    tries.push_back({ QString(), QString(), -1 });
    TimedLogin login(std::move(tries));
    {
        CSalesPerson refused(login, folder.path());
        if (refused.Valid())
            return 1;
    }

    const double existing = median(login.m_times[0]);
    const double unknown = median(login.m_times[1]);
    std::printf("%-40s %10s %8s\n", "refused try", "median ms", "tries");
    std::printf("%-40s %10.1f %8zu\n", Kinds[0], existing, login.m_times[0].size());
    std::printf("%-40s %10.1f %8zu\n", Kinds[1], unknown, login.m_times[1].size());
    std::printf("unknown / existing: %.2f\n", existing > 0 ? unknown / existing : 0.0);
    return 0;
}
