#pragma once

#include <QComboBox>

namespace ui {

// A drop-down list that tells before its list opens, so the window can fill it afresh each time
// (the platform's DropDown event). The user's choice is QComboBox::activated (the Click event).
// The list drops down below the box as a scrolling list, whatever the desktop style: a style
// that lays the list out as a menu over the box measures every item, which makes a large
// selector slow to open (the README's performance section has the figures).
class DropDownCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit DropDownCombo(QWidget *parent = nullptr);

    void showPopup() override;

signals:
    void dropDown();
};

} // namespace ui
