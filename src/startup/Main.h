#pragma once

// The program's start-up: hourglass, splash, the main window (which runs the login), default
// pointer. Returns once the main window is up, or the program has ended.
void Main();

// F1 in the login dialog (and Shift+F1 on its user-name box) opens that topic of the help file.
void connectLoginHelp();
