#pragma once

#include <QString>

// The settings file lives beside the executable and takes its name:
// labmap -> labmap.ini. Worked out anew at every use, so a renamed program
// uses a settings file of its new name. Where this user may not write it,
// TIniFile reads and writes a per-user copy instead (PerUserFileName); the
// name here stays the shared file's.
QString SettingsFileName();

// Its one section and its keys, in the order Save writes them.
extern const QString SettingsSection;  // "PC"
extern const QString KeyLeft;
extern const QString KeyTop;
extern const QString KeyWidth;
extern const QString KeyHeight;
extern const QString KeyOffsetX;
extern const QString KeyOffsetY;
extern const QString KeyOldLeft;
extern const QString KeyOldTop;
