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

// A hash of random bytes nobody knows, made with the cost tarnel-admin gives every password
// (crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE). A login whose name
// has no row, or whose row holds no usable hash, is checked against it, so that a refusal takes
// as long as a wrong password and the time does not tell which names exist.
constexpr const char *DummyHash
    = "$argon2id$v=19$m=65536,t=2,p=1$gu6+UAiQaEKRCKCfM598Tg$JQLHpwWYWWL1NGCiBfHlGR6IQhjyp+fu5ElqM8RDVrA";

bool verify(const char *hash, const QString &entered)
{
    QByteArray password = entered.toUtf8();
    const bool ok
        = crypto_pwhash_str_verify(hash, password.constData(), static_cast<unsigned long long>(password.size())) == 0;
    // Our own copy of the password goes as soon as the check is done.
    if (!password.isEmpty())
        sodium_memzero(password.data(), static_cast<size_t>(password.size()));
    return ok;
}

} // namespace

bool PasswordCheck::matches(const QVariant &stored, const QString &entered)
{
    startSodium();
    QByteArray hash;
    if (!stored.isNull() && stored.typeId() == QMetaType::QString)
        hash = stored.toString().toUtf8();
    // libsodium reads the hash as a C string of at most crypto_pwhash_STRBYTES bytes with its NUL.
    if (hash.isEmpty() || hash.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES) || hash.contains('\0')) {
        verify(DummyHash, entered);
        return false;
    }
    return verify(hash.constData(), entered);
}
