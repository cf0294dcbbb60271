/*
 * A combo box over an ItemListModel that emits dropDown before each popup, so that a connected
 * slot can refill the items about to be shown.
 */
#include "platform/ui/DropDownCombo.h"

#include "platform/ui/ItemListModel.h"

#include <QListView>
#include <QProxyStyle>

namespace ui {

namespace {

class DropDownListStyle : public QProxyStyle
{
public:
    int styleHint(
        StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

DropDownCombo::DropDownCombo(QWidget *parent)
    : QComboBox(parent)
{
    auto *style = new DropDownListStyle();
    // setStyle does not take ownership, so the combo becomes the style's parent and deletes it.
    style->setParent(this);
    setStyle(style);
    // A selector may hold hundreds of thousands of items, filled anew on every drop-down.
    setModel(new ItemListModel(this));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Uniform sizes let the view measure one item instead of all.
    if (auto *list = qobject_cast<QListView *>(view()))
        list->setUniformItemSizes(true);
}

void DropDownCombo::showPopup()
{
    emit dropDown();
    QComboBox::showPopup();
}

} // namespace ui
