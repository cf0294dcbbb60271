#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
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
    const int icon = style & 0x70;
    box->setIcon(icon == Exclamation ? QMessageBox::Warning
            : icon == Question       ? QMessageBox::Question
                                     : QMessageBox::NoIcon);
    const bool yesNo = (style & 0x7) == YesNo;
    box->setStandardButtons(yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    if (yesNo) {
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
        box->button(QMessageBox::Yes)->setText(QStringLiteral("&Da"));
        box->button(QMessageBox::No)->setText(QStringLiteral("&Ne"));
    }
    box->setTextFormat(Qt::PlainText);
    const int answer = box->exec();
    delete box.data();
    if (yesNo)
        return answer == QMessageBox::Yes ? ResultYes : ResultNo;
    return ResultOk;
}

} // namespace ui
