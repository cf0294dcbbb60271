/*
 * Forwards each call to the recordset by column index; a Field stores no value itself.
 */
#include "platform/dao/Dao.h"

namespace dao {

QString Field::Name() const
{
    return m_recordset->FieldName(m_index);
}

QVariant Field::Value() const
{
    return m_recordset->fieldValue(m_index);
}

void Field::setValue(const QVariant &value)
{
    m_recordset->setFieldValue(m_index, value);
}

} // namespace dao
