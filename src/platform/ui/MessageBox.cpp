#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace ui {

MessageBox::Handler &MessageBox::handler()
{
    static Handler current;
    return current;
}

void MessageBox::setHandler(Handler newHandler)
{
    handler() = std::move(newHandler);
}

int MessageBox::show(const QString &text, int style, const QString &title, QWidget *parent)
{
    if (handler())
        return handler()(Shown{text, style, title});

    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon((style & 0x70) == Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return ResultOk;
}

} // namespace ui
