#include "data/PasswordCheck.h"

#include "platform/Error.h"

#include <QByteArray>
#include <sodium.h>

namespace {

void startSodium()
{
    // sodium_init is safe to call again, but once is enough; a failure is not cached so that a
    // later try can still succeed.
    static bool started = false;
    if (started)
        return;
    if (sodium_init() < 0)
        throw Error(PasswordCheck::ErrCannotStart, QStringLiteral("PasswordCheck:matches"),
            QStringLiteral("The password library could not be started."));
    started = true;
}

} // namespace

bool PasswordCheck::matches(const QVariant &stored, const QString &entered)
{
    startSodium();
    if (stored.isNull() || stored.typeId() != QMetaType::QString)
        return false;
    const QByteArray hash = stored.toString().toUtf8();
    // libsodium reads the hash as a C string of at most crypto_pwhash_STRBYTES bytes with its NUL.
    if (hash.isEmpty() || hash.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES) || hash.contains('\0'))
        return false;

    QByteArray password = entered.toUtf8();
    const bool ok = crypto_pwhash_str_verify(
                        hash.constData(), password.constData(), static_cast<unsigned long long>(password.size()))
        == 0;
    // Our own copy of the password goes as soon as the check is done.
    if (!password.isEmpty())
        sodium_memzero(password.data(), static_cast<size_t>(password.size()));
    return ok;
}
