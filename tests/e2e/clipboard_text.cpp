// Prints the text on the X clipboard, so that the whole-program tests can read what the program
// copied there (a message box's text after Ctrl+C, a text box's selection after Edit, Copy).

#include <QClipboard>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    const QByteArray text = QGuiApplication::clipboard()->text(QClipboard::Clipboard).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return 0;
}
