#pragma once

// The record source behind a data control: runs a table name or a query text against a database
// file as a dynaset on its own connection, keeps a current row, signals Reposition after every
// change of it, and writes the typed edits of the current row before the current row changes.
//
// What the user types into bound fields and grid cells is kept here, per column of the current
// row, until the row is left: then it is converted (dates, numbers) and written with Edit and
// Update, or with the open AddNew's Update. Values that code puts into a buffer (the keys of a
// new row, a default date) are not typed: a new row holding only those is dropped.
//
// Only the typed columns are written, and only while the row still holds the values it had when
// it became current (what the views were filled from): when another program has changed it
// since, the write is refused (ErrDataChanged, a message for the user), the typed text stays and
// the other columns show the row as stored now, so that writing again is an informed choice.
//
// No widget: the data classes drive it directly, and ui::DataControl binds it to controls and
// shows its navigation bar.

#include "platform/dao/Dao.h"

#include <QObject>
#include <functional>
#include <memory>

namespace bind {

// Something that shows the current row (a bound control, a grid): told to show it again on every
// change of the row, of its buffer or of what is typed into it.
class RowView
{
public:
    virtual ~RowView() = default;
    virtual void refresh() = 0;
};

class DataSource : public QObject
{
    Q_OBJECT

public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    QString DatabaseName() const;
    void setDatabaseName(const QString &path);
    QString RecordSource() const;
    void setRecordSource(const QString &source);

    // Writes pending edits first (a failure throws and changes nothing), then opens
    // RecordSource on DatabaseName, first row current, and signals Reposition.
    void Refresh();
    // The open result, or nullptr before the first Refresh.
    dao::Recordset *Recordset() const;

    // Writes what the user typed into the current row (Edit then Update, or the open AddNew's
    // Update), only when something was typed; an untouched AddNew row is dropped (left open here,
    // it goes unstored with the next row change, Refresh or Close). Throws Error when the write
    // is refused (ErrDataChanged when another program changed the row since it became current);
    // the typed text stays.
    void writePendingEdits();
    // Has every view with an editor open on the current row (a grid's cell) hand what is typed
    // in it to the row now, as closing the editor would. writePendingEdits does this first, so
    // every path that writes (a move, a Save, a Refresh, closing the window, a signal) takes
    // that text too.
    void commitOpenEditors();
    // Whether a column of the current row holds typed text not yet written.
    bool hasPendingEdits() const;
    // Drops typed text of the current row: views show the stored values again (Esc).
    void discardPendingEdits();
    // Deletes the current stored row, and its typed text with it, only while the row still holds
    // what the views were filled from. When another program changed or removed it since, nothing
    // is deleted: Error ErrDataChanged, the views show the row as stored now (the typed text stays),
    // and a second delete, knowing, removes it.
    void deleteCurrentRow();

    // A check that a new row may be stored, run before each write of an added row (its buffer
    // holding what code put there, not yet the typed values); it throws Error to refuse the
    // write (the typed text stays).
    using InsertCheck = std::function<void(dao::Database &db, dao::Recordset &rs)>;
    void setInsertCheck(InsertCheck check);

    // Views register themselves; they are not owned.
    void addView(RowView *view);
    void removeView(RowView *view);

    // The column of the open result with that name (case-insensitive), -1 when none.
    int fieldIndex(const QString &name) const;
    // Whether a column holds dates (declared DATE), shown and typed as dates.
    bool isDateColumn(int column) const;
    // A column's value in the current row, or in the open AddNew/Edit buffer; null when there is
    // no current row or no such column.
    QVariant storedValue(int column) const;

    // Typed values of the current row: a text as typed, or a key chosen in a list.
    bool isTyped(int column) const;
    QVariant typedValue(int column) const;
    void setTypedValue(int column, const QVariant &value);
    void discardTypedValue(int column);

    // Shows the current row again in every view. For code that put values into a buffer (the
    // defaults of a new row) after the Reposition signal; a new row's buffer is also shown again
    // by itself once control returns to the event loop.
    void refreshFields();

    // The current row as a grid row: its keyset position, the row after the last while AddNew is
    // open, -1 when there is none.
    int currentRow() const;
    // Makes a keyset row current, as a grid click does. False when the move was refused; the
    // writeFailed or errorOccurred signal has told why.
    bool moveToRow(int position);

    // The moves of a navigation bar. It stays on a row: past the last (first) row it goes back
    // to it. A refused move is told through writeFailed or errorOccurred.
    enum class Move { First, Previous, Next, Last };
    void navigate(Move move);

signals:
    void Reposition();
    // A write on leaving a row in a move that the source was asked to make (navigation bar,
    // grid) failed; the row did not change. The window shows the error. A move made by code gets
    // the Error thrown instead, and that code reports it: one failure, one report.
    void writeFailed(const Error &error);
    // A move the source was asked to make (navigation bar, grid) failed for another reason.
    void errorOccurred(const Error &error);
    // Refresh opened a new result: grids and lists built on the old one start again.
    void recordsetChanged();
    // What is typed into a column of the current row changed (-1: every column).
    void typedValueChanged(int column);
    // The views were refilled from the current row (or its buffer); a grid redraws it.
    void currentValuesChanged();
    // commitOpenEditors: a view with an editor open on the current row hands its text over.
    void openEditorsCommitRequested();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace bind
