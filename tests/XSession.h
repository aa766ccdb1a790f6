#pragma once

// Shared by the tests that run a real labmap binary on an X server of their
// own (Xvfb, no window manager), give it real input with xdotool and look at
// what it drew on the server's screen.

#include "MapScreen.h"

#include <QtTest>

#include <QImage>
#include <QProcess>
#include <QRegion>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace XTest {

// A test killed by ctest's timeout must not leave an X server or a program
// behind.
void DieWithParent(QProcess& P);

// Ends Program if it still runs, adds what it wrote to stderr to Err and
// lets it go.
void StopProcess(std::unique_ptr<QProcess>& Program, QByteArray& Err);

// Empty when Program ends by itself, normally and with exit code 0, and no
// sanitizer complained; else what went wrong. Its stderr is added to Err.
QString WaitForCleanExit(QProcess* Program, QByteArray& Err);

// What P writes to its stdout up to the first line break: a server that
// names its address once it listens. Less when P ends or the wait runs out.
QByteArray FirstLine(QProcess& P);

struct TToolResult
{
    bool Finished = false;
    int ExitCode = -1;
    QString Out;
    QString Err;

    bool Ok() const { return Finished && ExitCode == 0; }
};

// Runs a command to its end; a command that hangs is killed.
TToolResult RunTool(const QString& Program, const QStringList& Args,
                    const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment(), int TimeoutMs = WaitMs);

// A Debian package of the build in BinaryDir, made by the CPack at Cpack in
// Folder: how CPack ran, and the packages in Folder (file names) after.
struct TPacked
{
    TToolResult Run;
    QStringList Debs;
};

TPacked PackDeb(const QString& Cpack, const QString& BinaryDir, const QString& Folder);

// Copies the program built at Built into Folder as ExeName, with AddPc.bmp
// beside it and a private runtime folder "runtime". Empty when done, else
// why not.
QString CopyProgram(const QString& Built, const QString& Folder, const QString& ExeName = QStringLiteral("labmap"));

// One X server and, at a time, one program on it. Windows are looked up and
// the screen read over a connection of its own; input goes through xdotool,
// so the program gets real X events.
class TXSession
{
public:
    TXSession();
    ~TXSession();

    TXSession(const TXSession&) = delete;
    TXSession& operator=(const TXSession&) = delete;

    // Empty when the server runs, else why not.
    QString Start(const QSize& Screen, const QString& LogFile);

    QProcessEnvironment Environment() const;

    // What the program runs with: this server, a runtime folder of its own,
    // and no session bus. Without any bus address libdbus tries to
    // autolaunch one, and that failed attempt leaks inside libdbus, which
    // LeakSanitizer would blame on the program.
    QProcessEnvironment ProgramEnvironment(const QString& RuntimeDir) const;

    TToolResult Run(const QString& Program, const QStringList& Args) const;
    bool Xdo(const QStringList& Args) const;
    bool Keys(const QStringList& Keys) const;
    bool Type(const QString& Text) const;

    // A left click at Pos in the window's client area.
    bool Click(const QString& Window, const QPoint& Pos) const;

    // Empty when the program started, else why not.
    QString StartProgram(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env,
                         const QString& WorkingDir);

    // Starts a program that CopyProgram put in Folder, from WorkingDir (the
    // folder itself when empty), and waits for its main window. Empty when
    // the window came, else why not; Window is its id.
    QString StartCopy(const QString& Folder, const QString& ExeName, QString& Window,
                      const QString& WorkingDir = QString(), const QProcessEnvironment& Extra = QProcessEnvironment());

    QProcess* Program() const { return FProgram.get(); }

    // Ends the program if it still runs; returns all it wrote to stderr.
    QByteArray StopProgram();

    // Empty when the program ended by itself, normally and with exit code 0,
    // and no sanitizer complained; else what went wrong.
    QString WaitForCleanExit();

    // Only the program's own viewable windows: another client on the server
    // must not stand in for a dialog.
    QStringList Windows() const;
    QString WindowName(const QString& Id) const;
    QString WaitForWindow(const QString& Title) const;
    bool WaitUntilGone(const QString& Id) const;
    QString FocusedWindow() const;

    // Typing before a window holds the focus would send the keys elsewhere.
    bool WaitForFocus(const QString& Id) const;

    // Empty when, once Window holds the keyboard again, it is the program's
    // only window: a modal dialog takes the focus as it opens, so none
    // followed the last one answered. Else what is open.
    QString ExpectOnlyWindow(const QString& Window) const;

    // Answers the dialog titled Title: replaces its text with Text, if
    // given, then presses Key. Empty when the dialog came, took the keys and
    // went; else what went wrong.
    QString AnswerDialog(const QString& Title, const std::optional<QString>& Text,
                         const QString& Key = QStringLiteral("Return")) const;

    // Answers each dialog in turn: a text with Return, none with Escape.
    // Empty when every dialog came, took the keys and went; else what went
    // wrong with the first that did not.
    QString AnswerDialogs(const TAnswers& Answers) const;

    // The window's client area on the screen, in the server's pixels.
    QRect Geometry(const QString& Id) const;

    // WM_CLASS: the instance name, then the class name.
    QStringList WindowClass(const QString& Id) const;

    // The sizes of the icons in _NET_WM_ICON, in their order.
    QList<QSize> IconSizes(const QString& Id) const;

    // The whole screen, also saved in File for diagnosis unless File is
    // empty; null when it cannot be read.
    QImage Screenshot(const QString& File) const;

private:
    struct TConnection;

    QProcess FXvfb;
    QString FDisplay;
    std::unique_ptr<TConnection> FX;
    std::unique_ptr<QProcess> FProgram;
    QByteArray FProgramErr;
};

// Numbered screenshots of one window's client area, kept in a folder.
class TShots
{
public:
    TShots(const TXSession& X, const QString& Folder);

    void SetArea(const QRect& Area) { FArea = Area; }
    QString Last() const { return FLast; }

    // One look, kept on disk.
    QImage Take(const QString& Label);

    // Repaints lag behind input: look again until the screen shows the
    // expected state or the wait runs out; the last look is returned either
    // way, and only that one is kept.
    QImage WaitFor(const QString& Label, const std::function<bool(const QImage&)>& Pred);

private:
    QImage Look(const QString& Label, bool Keep);

    const TXSession& FX;
    QString FFolder;
    QRect FArea;
    QString FLast;
    QImage FScreen;
    int FCount = 0;
};

// Ends a test on X: a failed one keeps Dir, with a last screenshot (through
// Shots when given, else of the whole screen), and shows what the program
// wrote to stderr. The program is stopped either way.
void EndTest(TXSession& X, QTemporaryDir* Dir, TShots* Shots);

// The fixture of a suite that runs the program under X, to be called from
// its initTestCase(), init() and cleanup(): one server for the suite; per
// test a folder of its own, numbered screenshots of the main window, and
// the program. A failed test keeps its screenshots and folder and shows
// what the program wrote to stderr.
class TXSuite
{
protected:
    // Built: the program as built, with AddPc.bmp beside it.
    void InitSuite(const QString& Built, const QSize& Screen = QSize(1024, 768));
    void InitTest();
    void CleanupTest();

    // Copies the program into the test's folder as ExeName and starts it
    // from WorkingDir (that folder when empty), with Extra added to its
    // environment; FWindow is its main window, the screenshots cover it,
    // and it is painted at Scale.
    void StartProgram(const QString& ExeName = QStringLiteral("labmap"), const QString& WorkingDir = QString(),
                      const QProcessEnvironment& Extra = QProcessEnvironment(), int Scale = 1);
    void ExpectCleanExit();

    QString FBuilt;
    QImage FIcon;  // AddPc.bmp as the program shows it unscaled
    QTemporaryDir FLogDir;
    TXSession FX;
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TShots> FShots;
    QString FWindow;
};

}  // namespace XTest
