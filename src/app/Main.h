#pragma once

// The program's start-up: hourglass, splash, the main window (which runs the login), default
// pointer. Returns once the main window is up, or the program has ended.
void Main();
