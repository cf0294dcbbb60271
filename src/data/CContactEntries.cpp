#include "data/CContactEntries.h"

#include "data/QueryTexts.h"
#include "platform/bind/DataSource.h"
#include "platform/dao/Dao.h"

#include <QDate>

void CContactEntries::Init(bind::DataSource *dat, qint32 lUserID)
{
    m_salesPersonID = lUserID;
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
