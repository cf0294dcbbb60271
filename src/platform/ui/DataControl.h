#pragma once

// The data control as a widget: a small navigation bar (first, previous, next, last and the
// Caption) over a record source (bind::DataSource), which holds the result, the current row and
// what is typed into it. Bound fields, data-bound combo boxes and grids bind to this widget; the
// record source does the work. The bar starts hidden, the window shows it where it wants one.
//
// Every operation and signal below is the record source's own, passed on unchanged.

#include "platform/bind/DataSource.h"

#include <QWidget>
#include <memory>

class QLabel;

namespace ui {

class BoundField;

class DataControl : public QWidget
{
    Q_OBJECT

public:
    explicit DataControl(QWidget *parent = nullptr);
    ~DataControl() override;

    // The record source, for code that needs no widget (the data classes).
    bind::DataSource *source() const { return m_source.get(); }

    QString DatabaseName() const { return m_source->DatabaseName(); }
    void setDatabaseName(const QString &path) { m_source->setDatabaseName(path); }
    QString RecordSource() const { return m_source->RecordSource(); }
    void setRecordSource(const QString &source) { m_source->setRecordSource(source); }
    QString Caption() const;
    void setCaption(const QString &caption);

    void Refresh() { m_source->Refresh(); }
    dao::Recordset *Recordset() const { return m_source->Recordset(); }

    void writePendingEdits() { m_source->writePendingEdits(); }
    void commitOpenEditors() { m_source->commitOpenEditors(); }
    bool hasPendingEdits() const { return m_source->hasPendingEdits(); }
    void discardPendingEdits() { m_source->discardPendingEdits(); }

    // Bound fields register themselves; they are not owned.
    void addBoundField(BoundField *field);
    void removeBoundField(BoundField *field);

    int fieldIndex(const QString &name) const { return m_source->fieldIndex(name); }
    bool isDateColumn(int column) const { return m_source->isDateColumn(column); }
    QVariant storedValue(int column) const { return m_source->storedValue(column); }

    bool isTyped(int column) const { return m_source->isTyped(column); }
    QVariant typedValue(int column) const { return m_source->typedValue(column); }
    void setTypedValue(int column, const QVariant &value) { m_source->setTypedValue(column, value); }
    void discardTypedValue(int column) { m_source->discardTypedValue(column); }

    void refreshFields() { m_source->refreshFields(); }

    int currentRow() const { return m_source->currentRow(); }
    bool moveToRow(int position) { return m_source->moveToRow(position); }

signals:
    void Reposition();
    void writeFailed(const Error &error);
    void errorOccurred(const Error &error);
    void recordsetChanged();
    void typedValueChanged(int column);
    void currentValuesChanged();
    void openEditorsCommitRequested();

private:
    std::unique_ptr<bind::DataSource> m_source;
    QString m_caption;
    QLabel *m_captionLabel = nullptr;
};

} // namespace ui
