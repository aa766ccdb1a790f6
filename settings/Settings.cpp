/*
 * Defines the settings section "PC" and its eight key names. The settings file name is derived
 * from the running executable's path by replacing its extension with ".ini".
 */
#include "settings/Settings.h"

#include "vcl/Forms.h"
#include "vcl/SysUtils.h"

const QString SettingsSection = QStringLiteral("PC");
const QString KeyLeft = QStringLiteral("Left");
const QString KeyTop = QStringLiteral("Top");
const QString KeyWidth = QStringLiteral("Width");
const QString KeyHeight = QStringLiteral("Height");
const QString KeyOffsetX = QStringLiteral("OffsetX");
const QString KeyOffsetY = QStringLiteral("OffsetY");
const QString KeyOldLeft = QStringLiteral("OldLeft");
const QString KeyOldTop = QStringLiteral("OldTop");

QString SettingsFileName()
{
    return ChangeFileExt(Application->ExeName(), QStringLiteral(".ini"));
}
