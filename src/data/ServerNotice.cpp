/*
 * Maps the engine's error number, and nothing else in the error, to a fixed text whose advice fits
 * whichever limit was reached.
 */
#include "data/ServerNotice.h"

#include "platform/Error.h"
#include "platform/dao/Dao.h"

QString sessionLimitNotice(const Error &error)
{
    switch (error.number()) {
    // This limit counts one user's sessions, so closing Tarnel on another computer can free one.
    case dao::ErrUserSessionLimit:
        return QStringLiteral("Server baze ne prima vise veza za ovog korisnika: korisnik vec koristi sve veze koje "
                              "mu server dozvoljava (Tarnel na drugim racunarima ili programi koji rade pod istim "
                              "imenom). Zatvorite Tarnel na nekom od drugih racunara i pokusajte ponovo, ili zamolite "
                              "administratora da poveca ogranicenje (tarnel-admin set-connection-limit).");
    case dao::ErrServerSessionLimit:
        return QStringLiteral("Server baze ne prima vise veza: sve veze koje server dozvoljava su zauzete. Pokusajte "
                              "ponovo malo kasnije, ili javite administratoru servera.");
    // A further limit code needs its own case above, or it ends here without a notice.
    default:
        return QString();
    }
}
