#pragma once

#include <QMainWindow>

// The main window: person selector, person panel and contact log.
class frmMain : public QMainWindow
{
    Q_OBJECT

public:
    // Loads the window (caption, centred), then runs the start-up through the login and shows it.
    static void Display();

    // Whether the main window has unloaded, which ends the program, and the exit status then.
    static bool programEnded();
    static int exitCode();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    frmMain();
    void Form_Load();
    void Form_Unload();
    static void endProgram(int code);

};
