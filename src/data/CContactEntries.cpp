#include "data/CContactEntries.h"

#include "data/QueryTexts.h"
#include "platform/Error.h"
#include "platform/bind/DataSource.h"
#include "platform/dao/Dao.h"

#include <QDate>

void CContactEntries::Init(bind::DataSource *dat, qint32 lUserID)
{
    m_salesPersonID = lUserID;
    // A new entry names a person of the user that is still stored: one deleted by another
    // program meanwhile would leave the entry under a key nobody has.
    dat->setInsertCheck([lUserID](dao::Database &db, dao::Recordset &rs) {
        const qint64 person = rs.Collect(QStringLiteral("PersonID")).toLongLong();
        if (person <= 0 || !db.OpenRecordset(queries::ownPerson(lUserID, static_cast<qint32>(person)))->Eof())
            return;
        throw Error(ErrPersonDeleted, QStringLiteral("CContactEntries:NewContact"),
            QStringLiteral("Osoba ovog kontakta je u medjuvremenu obrisana u drugom programu, pa novi kontakt nije "
                           "snimljen. Esc u polju odbacuje uneti tekst; ono sto vam treba prepisite za drugu osobu."));
    });
    Reposition(dat, -1);
}

void CContactEntries::Reposition(bind::DataSource *dat, qint32 lPersonID)
{
    // Pending edits of the current entry are written by the record source before it lets go of
    // the old result; a refused write stops here with nothing changed.
    dat->writePendingEdits();
    if (dao::Recordset *old = dat->Recordset())
        old->Close();
    m_personID = lPersonID;
    dat->setRecordSource(queries::contactEntries(m_salesPersonID, lPersonID));
    dat->Refresh();
}

void CContactEntries::NewContact(bind::DataSource *dat)
{
    dao::Recordset *rs = dat->Recordset();
    if (!rs->Eof())
        rs->MoveLast();
    rs->AddNew();
    rs->setCollect(QStringLiteral("SalesPersonID"), m_salesPersonID);
    rs->setCollect(QStringLiteral("PersonID"), m_personID);
    // A new entry is most often about today; set by code, so an untouched entry is still dropped.
    rs->setCollect(QStringLiteral("contactDate"), QDate::currentDate());
}
