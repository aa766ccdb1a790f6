#pragma once

// Shared by the in-process benchmarks: the tests' program folder with
// dialogs that end the benchmark on anything unexpected, and lab maps with a
// given number of computers.

#include "Samples.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QElapsedTimer>
#include <cstring>

namespace Bench {

// Set by --quick: one short round, for the test suite's guard; figures are
// printed but mean nothing.
inline bool Quick = false;

inline void ParseArguments(int argc, char** argv)
{
    for (int I = 1; I < argc; ++I) {
        if (std::strcmp(argv[I], "--quick") == 0) {
            Quick = true;
        } else {
            std::fprintf(stderr, "usage: %s [--quick]\n", argv[0]);
            std::exit(2);
        }
    }
    // Offscreen unless told otherwise: no window must pop up on a desktop.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

[[noreturn]] inline void Fail(const QString& Message)
{
    Fail(Message.toStdString());
}

inline double MicrosecondsSince(const QElapsedTimer& Timer)
{
    return double(Timer.nsecsElapsed()) / 1000.0;
}

// Answers every InputQuery from the queue; an error box or an unexpected
// dialog ends the benchmark, which would otherwise time a failing command.
class TQueuedDialogs : public TDialogService
{
public:
    std::deque<QString> Answers;

    bool InputQuery(const QString& ACaption, const QString&, QString& Value) override
    {
        if (Answers.empty())
            Fail(QStringLiteral("unexpected dialog '%1'").arg(ACaption));
        Value = Answers.front();
        Answers.pop_front();
        return true;
    }

    // Errors fail the benchmark unless it expects them, and then are kept.
    bool ErrorsExpected = false;
    QStringList Errors;

    void ShowError(const QString&, const QString& AMessage) override
    {
        if (!ErrorsExpected)
            Fail(QStringLiteral("error shown: %1").arg(AMessage));
        Errors << AMessage;
    }
};

// The program's folder with AddPc.bmp in it, its dialogs answered from the
// queue; the application believes it lives there, so settings and the icon
// bitmap are read from there.
class TBenchFolder : public TProgramFolder
{
public:
    TBenchFolder()
    {
        if (!IsValid() || !QFile::exists(Path(QStringLiteral("AddPc.bmp"))))
            Fail(QStringLiteral("cannot set up a program folder"));
        Application->SetDialogService(&Dialogs);
    }
    ~TBenchFolder() { Application->SetDialogService(nullptr); }

    TQueuedDialogs Dialogs;
};

// Computers stand on a grid 40 px apart across and 50 down, 100 to a row,
// so that a computer's neighbourhood is the same however many there are.
// The first eight rows fill the map above the buttons; the rest go on past
// the window's lower edge, none under the buttons, as a user would place them.
inline QPoint GridPosition(int Index)
{
    const int Row = Index / 100;
    return QPoint(20 + (Index % 100) * 40, 20 + Row * 50 + (Row < 8 ? 0 : 100));
}

inline QString ComputerName(int Index)
{
    return QStringLiteral("PC%1").arg(Index, 5, 10, QLatin1Char('0'));
}

// Runs the Add command as the program does, its three dialogs answered.
inline void AddComputer(TBenchFolder& Folder, const QString& Name, QPoint At)
{
    Folder.Dialogs.Answers = {Name, QString::number(At.x()), QString::number(At.y())};
    Form1->Button1->Click();
    if (!Folder.Dialogs.Answers.empty() || !Form1->FindComponent(Name))
        Fail(QStringLiteral("Add did not add %1").arg(Name));
}

// A lab map window, created as the program creates it, with Computers added
// through the Add command and shown. Form1 points at the new form; a
// benchmark driving several maps points it at the one it drives.
inline TForm1* MakeMap(TBenchFolder& Folder, int Computers)
{
    Form1 = nullptr;
    Application->CreateForm(Form1);
    // Each map takes the designed name in turn; a form's name changes
    // nothing it does.
    Form1->SetName(QStringLiteral("Map%1").arg(quintptr(Form1)));
    for (int I = 0; I < Computers; ++I)
        AddComputer(Folder, ComputerName(I), GridPosition(I));
    Form1->Show();
    if (!QTest::qWaitForWindowExposed(Form1->Handle()))
        Fail(QStringLiteral("the lab map window was never shown"));
    return Form1;
}

inline QWindow* WindowOf(TForm1* Map)
{
    return Map->Handle()->windowHandle();
}

}  // namespace Bench

// The application objects as the program has them, then the benchmark.
#define LABMAP_BENCH_MAIN(Run)                  \
    int main(int argc, char* argv[])            \
    {                                           \
        Bench::ParseArguments(argc, argv);      \
        QApplication QtApp(argc, argv);         \
        TApplication App(argc, argv);           \
        Run();                                  \
        return 0;                               \
    }
