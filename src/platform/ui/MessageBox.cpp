#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>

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

bool &MessageBox::unattended()
{
    static bool current = false;
    return current;
}

void MessageBox::setUnattended(bool value)
{
    unattended() = value;
}

int MessageBox::show(const QString &text, int style, const QString &title, QWidget *parent)
{
    if (handler())
        return handler()(Shown { text, style, title });
    if (unattended()) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
        return ResultOk;
    }

    // On the heap and guarded: a parent that goes away while the box is up (the splash window
    // closes on its timer) takes its children with it.
    QPointer<QMessageBox> box = new QMessageBox(parent);
    box->setWindowTitle(title);
    // Texts that also go to ERROR.LOG break their lines with CR LF; the box wants LF alone.
    box->setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    box->setIcon((style & 0x70) == Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    box->setStandardButtons(QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->exec();
    delete box.data();
    return ResultOk;
}

} // namespace ui
