#pragma once

#include "platform/Error.h"
#include "platform/dao/Dao.h"
#include "records/CPerson.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class ListControl;

// The logged-in sales person's address book: the open, editable result of the persons query,
// one current person shared with the windows, and the flag that says it must be written back.
// Engine failures pass to the caller as Error, the list staying where the failed step left it.
class CPersons
{
public:
    static constexpr long ErrInit = Error::ObjectError + 514; // 0x80040202, "CPersons:Init"
    static constexpr long ErrDataChanged = 3197;
    static constexpr long ErrDeleted = 3167;

    CPersons();
    ~CPersons();
    CPersons(const CPersons &) = delete;
    CPersons &operator=(const CPersons &) = delete;

    // The current person itself, not a copy: the windows change it in place.
    std::shared_ptr<CPerson> CurrentObject() const { return m_current; }
    // True is -1, False 0.
    qint16 Dirty() const { return m_dirty; }
    void setDirty(qint16 value) { m_dirty = value; }

    // Deletes the current row, only while it still holds what was loaded into the current
    // person: when another program changed it since, ErrDataChanged and nothing is deleted.
    void Delete();
    // Opens the persons of lUserID; throws ErrInit "CPersons:Init" with the engine's description.
    void Init(dao::Database &db, qint32 lUserID);
    // The same, done when the persons are first needed (or by Open): a start-up on a server then
    // paints its log without waiting for the person list's round trips. A failure then is that
    // use's. db must outlive the list.
    void InitOnFirstUse(dao::Database &db, qint32 lUserID);
    // Opens the persons now if InitOnFirstUse left them for later; throws as Init does.
    void Open();
    // One item per person, " First Last", with the person's key as item data. Does not clear lst.
    void FillPersonList(ListControl &lst);
    // Writes the current person back when dirty, then makes the person with key lID current
    // (a new, empty person when there is none). Clears the flag. Only the fields changed since the
    // person was read are written; when another program changed the row meanwhile nothing is
    // written and ErrDataChanged (3197) is thrown, the edits staying in the current person. The
    // next Reposition after such a refusal drops those edits and reads the stored person.
    // When the person with key lID was deleted by another program since the list was read,
    // ErrDeleted is thrown and the person shown stays current (as written, when it was).
    void Reposition(qint32 lID);
    // Writes the current person back and reads it again, as Reposition to its own key does, but
    // edits refused because another program changed the person are never dropped: the write is
    // tried again (refused again with ErrDataChanged, the edits kept). For saving in place and for
    // the paths that close a window or end the program, which must not lose typed text unseen.
    void WritePending();

    // The user key given to Init; new persons are stored under it.
    qint32 userID() const { return m_userID; }
    // Whether the current row is the stored person with key lID (false when there is no
    // current row or it has been deleted). Lets a window delete only the person it shows.
    bool isCurrentRow(qint32 lID) const;

private:
    void FillList(ListControl &lst, const QString &sKeyField, const QStringList &aFieldNames);
    void LoadCurrent();
    void SaveCurrent();
    void stayOnCurrent(bool written, qint32 refusedKey);
    dao::Recordset &result() const;

    std::unique_ptr<dao::Recordset> m_rsPerson;
    dao::Database *m_openLater = nullptr; // the database of InitOnFirstUse, until it is opened
    std::shared_ptr<CPerson> m_current;
    // The current person as it was read, and the row's values then: a write sets only the fields
    // the user changed, and only while the row still holds what was read.
    CPerson m_loaded;
    dao::RowAsRead m_read;
    // The key whose write was refused because another program changed the row meanwhile: the
    // next Reposition drops those edits and reads the row again (the user was told so).
    qint32 m_conflictKey = 0;
    qint16 m_dirty = 0;
    qint32 m_userID = 0;
};
