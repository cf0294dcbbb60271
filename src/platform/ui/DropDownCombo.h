#pragma once

#include <QComboBox>

namespace ui {

// A drop-down list that tells before its list opens, so the window can fill it afresh each time
// (the platform's DropDown event). The user's choice is QComboBox::activated (the Click event).
class DropDownCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit DropDownCombo(QWidget *parent = nullptr) : QComboBox(parent) {}

    void showPopup() override
    {
        emit dropDown();
        QComboBox::showPopup();
    }

signals:
    void dropDown();
};

} // namespace ui
