#include "data/CContactEntries.h"

#include "data/QueryTexts.h"
#include "platform/dao/Dao.h"
#include "platform/ui/DataControl.h"

#include <QDate>

void CContactEntries::Init(ui::DataControl *dat, qint32 lUserID)
{
    m_salesPersonID = lUserID;
    Reposition(dat, -1);
}

void CContactEntries::Reposition(ui::DataControl *dat, qint32 lPersonID)
{
    // Pending edits of the current entry are written by the data control before it lets go of
    // the old result; a refused write stops here with nothing changed.
    dat->writePendingEdits();
    if (dao::Recordset *old = dat->Recordset())
        old->Close();
    m_personID = lPersonID;
    dat->setRecordSource(queries::contactEntries(m_salesPersonID, lPersonID));
    dat->Refresh();
}

void CContactEntries::NewContact(ui::DataControl *dat)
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
