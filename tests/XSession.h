#pragma once

// Shared by the tests that run a real labmap binary on an X server of their
// own (Xvfb, no window manager), give it real input with xdotool and look at
// what it drew on the server's screen.

#include <QtTest>

#include <QImage>
#include <QProcess>
#include <QRegion>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace XTest {

// Generous: the sanitized build on a loaded CI machine is slow to map
// windows and repaint.
constexpr int WaitMs = 10000;

// The designed client area and its button row, in logical pixels.
const QSize ClientSize(625, 463);
const QRect MapArea(0, 0, 625, 420);
const QSize IconSize(32, 32);

inline QRect ButtonRect(int Index)
{
    return QRect(32 + 96 * Index, 432, 75, 25);
}

inline QRect Scaled(const QRect& R, int Scale)
{
    return QRect(R.topLeft() * Scale, R.size() * Scale);
}

inline bool IsBluish(QRgb P)
{
    return qBlue(P) >= 150 && qBlue(P) - qRed(P) >= 80 && qBlue(P) - qGreen(P) >= 30;
}

inline bool IsDark(QRgb P)
{
    return qGray(P) < 110;
}

inline int Count(const QImage& Image, const QRect& Area, const std::function<bool(QRgb)>& Pred,
                 const QRegion& Except = QRegion())
{
    int N = 0;
    const QRect R = Area & Image.rect();
    for (int Y = R.top(); Y <= R.bottom(); ++Y)
        for (int X = R.left(); X <= R.right(); ++X)
            if (!Except.contains(QPoint(X, Y)) && Pred(Image.pixel(X, Y)))
                ++N;
    return N;
}

// The smallest rectangle holding every pixel of Area that Pred picks.
inline QRect Extent(const QImage& Image, const QRect& Area, const std::function<bool(QRgb)>& Pred,
                    const QRegion& Except = QRegion())
{
    QRect Found;
    const QRect R = Area & Image.rect();
    for (int Y = R.top(); Y <= R.bottom(); ++Y)
        for (int X = R.left(); X <= R.right(); ++X)
            if (!Except.contains(QPoint(X, Y)) && Pred(Image.pixel(X, Y)))
                Found |= QRect(X, Y, 1, 1);
    return Found;
}

// QImage's own == also compares colour spaces, which a screenshot and a
// bitmap never share.
inline bool SamePixels(const QImage& A, const QImage& B)
{
    if (A.size() != B.size())
        return false;
    for (int Y = 0; Y < A.height(); ++Y)
        for (int X = 0; X < A.width(); ++X)
            if (A.pixel(X, Y) != B.pixel(X, Y))
                return false;
    return true;
}

inline QRgb Background(const QImage& Client)
{
    return Client.pixel(1, 1);
}

inline int DifferentFromBackground(const QImage& Client, const QRect& Area, const QRegion& Except = QRegion())
{
    const QRgb Bg = Background(Client);
    return Count(Client, Area, [Bg](QRgb P) { return P != Bg; }, Except);
}

// All six buttons drawn at Scale: the window is painted, not only mapped.
inline bool ButtonsDrawn(const QImage& Client, int Scale = 1)
{
    for (int I = 0; I < 6; ++I)
        if (DifferentFromBackground(Client, Scaled(ButtonRect(I), Scale)) < 100 * Scale * Scale)
            return false;
    return true;
}

// A test killed by ctest's timeout must not leave an X server or a program
// behind.
void DieWithParent(QProcess& P);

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
