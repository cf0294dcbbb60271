#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ui {

// The design's message box: a text, a style value and a title. Style 0 is an OK button and no
// icon, 4 the buttons Yes and No; 32 adds the question-mark icon, 48 the exclamation-mark
// (warning) icon. Returns the button pressed (1 for OK, 6 for Yes, 7 for No).
//
// Tests install a handler so that no modal box ever blocks them; the handler sees every box
// that would have been shown and answers for the user.
class MessageBox
{
public:
    static constexpr int OkOnly = 0;
    static constexpr int YesNo = 4;
    static constexpr int Question = 32;
    static constexpr int Exclamation = 48;
    static constexpr int ResultOk = 1;
    static constexpr int ResultYes = 6;
    static constexpr int ResultNo = 7;

    struct Shown
    {
        QString text;
        int style = 0;
        QString title;
    };
    using Handler = std::function<int(const Shown &)>;

    static int show(const QString &text, int style, const QString &title, QWidget *parent = nullptr);
    static void setHandler(Handler handler);
    // While the program ends on the desktop's request nobody may be there to answer a box: each
    // box's text goes to standard error instead (a handler still sees it).
    static void setUnattended(bool unattended);

private:
    static Handler &handler();
    static bool &unattended();
};

} // namespace ui
