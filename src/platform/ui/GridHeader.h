#pragma once

#include <QHeaderView>
#include <QStringList>

namespace ui {

// The column headings of a data grid. A heading wider than its column is broken into lines at
// its words (a blank, an underscore, or a capital inside a name: "contactTypeDescription" becomes
// "contactType" over "Description"), and the heading row grows to show every line, so that no
// heading is cut off by a narrow column.
class GridHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit GridHeader(QWidget *parent = nullptr);

    // The lines the heading of a column shows at the column's present width.
    QStringList headingLines(int logicalIndex) const;
    // The room a column leaves for its heading's text.
    int textRoom(int logicalIndex) const;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;

private:
    void refit();
};

} // namespace ui
