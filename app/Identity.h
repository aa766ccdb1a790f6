#pragma once

#include <QString>

class TApplication;

// The program's own name, as the launcher, the icons and the window class
// that a task bar matches them by all carry it, whatever the executable
// happens to be called.
QString ProgramName();

// Gives the application the launcher and the window icon; the large icon
// follows the first frame.
void SetProgramIdentity(TApplication& App);
