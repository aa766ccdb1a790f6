// Save and Load: the Save command followed by the Load command, over
// QSettings writing the same eight keys to an INI file of its own (atomically,
// as it does by default) and reading them back with a new QSettings object,
// as a program would at its next start.

#include "BenchSupport.h"

#include <QSettings>

using namespace Bench;

namespace {

constexpr int PerRound = 20;

const char* const Keys[] = {"Left", "Top", "Width", "Height", "OffsetX", "OffsetY", "OldLeft", "OldTop"};

double LabMapRound(TForm1* Map)
{
    Form1 = Map;
    QElapsedTimer Timer;
    Timer.start();
    for (int I = 0; I < PerRound; ++I) {
        Map->Button4->Click();
        Map->Button5->Click();
    }
    return MicrosecondsSince(Timer) / PerRound;
}

double QSettingsRound(const QString& Path)
{
    int Sum = 0;
    QElapsedTimer Timer;
    Timer.start();
    for (int I = 0; I < PerRound; ++I) {
        {
            QSettings Out(Path, QSettings::IniFormat);
            Out.beginGroup(QStringLiteral("PC"));
            int Value = 0;
            for (const char* Key : Keys)
                Out.setValue(QLatin1String(Key), Value++);
            Out.endGroup();
            Out.sync();
            if (Out.status() != QSettings::NoError)
                Fail(QStringLiteral("QSettings could not write %1").arg(Path));
        }
        QSettings In(Path, QSettings::IniFormat);
        In.beginGroup(QStringLiteral("PC"));
        for (const char* Key : Keys)
            Sum += In.value(QLatin1String(Key)).toInt();
    }
    const double Us = MicrosecondsSince(Timer) / PerRound;
    if (Sum != PerRound * 28)
        Fail(QStringLiteral("QSettings read back other values"));
    return Us;
}

void Run()
{
    TBenchFolder Folder;
    TForm1* Map = MakeMap(Folder, 10);
    const QString SettingsPath = Folder.Path(QStringLiteral("qsettings.ini"));

    // Both files exist from here on, as they would after a first Save.
    LabMapRound(Map);
    QSettingsRound(SettingsPath);
    if (!QFile::exists(Folder.Path(QStringLiteral("labmap.ini"))))
        Fail(QStringLiteral("Save wrote no settings file"));

    const int Rounds = Quick ? 1 : 21;
    TSamples UsLabMap, UsQSettings;
    for (int R = 0; R < Rounds; ++R) {
        if (R % 2) {
            UsLabMap.Add(LabMapRound(Map));
            UsQSettings.Add(QSettingsRound(SettingsPath));
        } else {
            UsQSettings.Add(QSettingsRound(SettingsPath));
            UsLabMap.Add(LabMapRound(Map));
        }
    }

    std::printf("save/load: %d rounds of %d Save+Load pairs, and of QSettings writes+reads of the same eight keys\n",
                Rounds, PerRound);
    PrintFigure("saveload_us", UsLabMap, "us", "-");
    PrintFigure("qsettings_us", UsQSettings, "us", "-");
    PrintFigure("saveload_vs_qsettings", TSamples::Ratio(UsLabMap, UsQSettings), "x", "<=1.0");
}

}  // namespace

LABMAP_BENCH_MAIN(Run)
