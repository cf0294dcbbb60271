/*
 * Ties a box to one column of a DataControl, found by field name at each access. Both setters go
 * through bind(), which moves the registration from the old control to the new one; the destructor
 * ends it. Reads prefer the value the user has typed over the stored one, and both live in the
 * control, not here.
 */
#include "platform/ui/BoundField.h"

#include "platform/bind/DateText.h"

namespace ui {

BoundField::~BoundField()
{
    if (m_dataSource)
        m_dataSource->removeBoundField(this);
}

DataControl *BoundField::DataSource() const
{
    return m_dataSource;
}

void BoundField::setDataSource(DataControl *dataControl)
{
    bind(dataControl, m_dataField);
}

QString BoundField::DataField() const
{
    return m_dataField;
}

void BoundField::setDataField(const QString &field)
{
    bind(m_dataSource, field);
}

void BoundField::bind(DataControl *dataControl, const QString &field)
{
    if (m_dataSource != dataControl) {
        if (m_dataSource)
            m_dataSource->removeBoundField(this);
        m_dataSource = dataControl;
        // Set before registering, since addBoundField already shows the current row and needs the
        // new field.
        m_dataField = field;
        if (m_dataSource)
            m_dataSource->addBoundField(this); // shows the current row
        else
            refresh();
        return;
    }
    // Same control, so the registration stands and only the shown column changes.
    m_dataField = field;
    refresh();
}

int BoundField::column() const
{
    if (!m_dataSource || m_dataField.isEmpty())
        return -1;
    return m_dataSource->fieldIndex(m_dataField);
}

bool BoundField::isTyped() const
{
    const int c = column();
    return c >= 0 && m_dataSource->isTyped(c);
}

QVariant BoundField::currentValue() const
{
    const int c = column();
    if (c < 0)
        return QVariant();
    return m_dataSource->isTyped(c) ? m_dataSource->typedValue(c) : m_dataSource->storedValue(c);
}

QString BoundField::displayText() const
{
    const int c = column();
    if (c < 0)
        return QString();
    // Typed input is shown as entered, even in a date column; only stored dates are formatted.
    if (m_dataSource->isTyped(c))
        return m_dataSource->typedValue(c).toString();
    const QVariant value = m_dataSource->storedValue(c);
    if (m_dataSource->isDateColumn(c))
        return bind::DateText::valueToText(value);
    return value.isNull() ? QString() : value.toString();
}

void BoundField::userChanged(const QVariant &value)
{
    const int c = column();
    if (c >= 0)
        m_dataSource->setTypedValue(c, value);
}

// Returns false when there is no column or nothing typed to drop.
bool BoundField::discardUserChange()
{
    const int c = column();
    if (c < 0 || !m_dataSource->isTyped(c))
        return false;
    m_dataSource->discardTypedValue(c);
    return true;
}

} // namespace ui
