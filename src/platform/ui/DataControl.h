#pragma once

// The data control: runs a table name or a query text against a database file as a dynaset on
// its own connection, keeps a current row, signals Reposition after every change of it, and
// writes the edits of its bound fields before the current row changes. Rules: DAO-NOTES.

#include "platform/dao/Dao.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

namespace ui {

class BoundField;

class DataControl : public QWidget
{
    Q_OBJECT

public:
    explicit DataControl(QWidget *parent = nullptr);
    ~DataControl() override;

    QString DatabaseName() const;
    void setDatabaseName(const QString &path);
    QString RecordSource() const;
    void setRecordSource(const QString &source);
    QString Caption() const;
    void setCaption(const QString &caption);

    // Writes pending edits first (a failure throws and changes nothing), then opens
    // RecordSource on DatabaseName, first row current, and signals Reposition.
    void Refresh();
    // The open result, or nullptr before the first Refresh.
    dao::Recordset *Recordset() const;

    // Writes what the user typed into the current row (Edit then Update, or the open AddNew's
    // Update), only when something was typed; an untouched AddNew row is dropped. Throws Error
    // when the write is refused; the typed text stays in the fields.
    void writePendingEdits();
    // Whether a bound field or grid cell holds typed text not yet written.
    bool hasPendingEdits() const;
    // Drops typed text of the current row: fields show the stored values again (Esc).
    void discardPendingEdits();

    // Bound fields register themselves; they are not owned.
    void addBoundField(BoundField *field);
    void removeBoundField(BoundField *field);

signals:
    void Reposition();
    // A write that the data control started by itself (leaving a row) failed; the row did not
    // change. The window shows the error.
    void writeFailed(const Error &error);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ui
