#pragma once

// Shared by the tests that run a real labmap binary on an X server of their
// own (Xvfb, no window manager), give it real input with xdotool and look at
// what it drew on screenshots taken with ImageMagick's import.

#include <QtTest>

#include <QImage>
#include <QProcess>
#include <QRegion>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <sys/prctl.h>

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

// A test killed by ctest's timeout must not leave an X server or a program
// behind.
inline void DieWithParent(QProcess& P)
{
    P.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

struct TToolResult
{
    bool Finished = false;
    int ExitCode = -1;
    QString Out;
    QString Err;

    bool Ok() const { return Finished && ExitCode == 0; }
};

// Runs a command to its end; a command that hangs is killed.
inline TToolResult RunTool(const QString& Program, const QStringList& Args,
                           const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment(),
                           int TimeoutMs = WaitMs)
{
    QProcess P;
    P.setProcessEnvironment(Env);
    DieWithParent(P);
    P.start(Program, Args);
    TToolResult R;
    R.Finished = P.waitForFinished(TimeoutMs) && P.exitStatus() == QProcess::NormalExit;
    if (P.state() != QProcess::NotRunning) {
        P.kill();
        P.waitForFinished(WaitMs);
    }
    R.ExitCode = P.exitCode();
    R.Out = QString::fromUtf8(P.readAllStandardOutput()).trimmed();
    R.Err = QString::fromUtf8(P.readAllStandardError()).trimmed();
    return R;
}

// One X server and, at a time, one program on it.
class TXSession
{
public:
    ~TXSession()
    {
        StopProgram();
        if (FXvfb.state() != QProcess::NotRunning) {
            FXvfb.terminate();
            if (!FXvfb.waitForFinished(WaitMs)) {
                FXvfb.kill();
                FXvfb.waitForFinished(WaitMs);
            }
        }
    }

    // Empty when the server runs, else why not.
    QString Start(const QSize& Screen, const QString& LogFile)
    {
        for (const char* Tool : {"Xvfb", "xdotool", "import", "xprop"})
            if (QStandardPaths::findExecutable(QLatin1String(Tool)).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QLatin1String(Tool));
        // -displayfd: the server picks a free display itself and names it
        // only once it accepts connections; -noreset keeps it up between
        // programs.
        FXvfb.setProgram(QStringLiteral("Xvfb"));
        DieWithParent(FXvfb);
        FXvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("%1x%2x24").arg(Screen.width()).arg(Screen.height()),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        FXvfb.setStandardErrorFile(LogFile);
        FXvfb.start();
        if (!FXvfb.waitForStarted(WaitMs))
            return FXvfb.errorString();
        QByteArray Out;
        QDeadlineTimer Deadline(WaitMs);
        while (!Out.contains('\n') && FXvfb.state() == QProcess::Running && !Deadline.hasExpired()) {
            FXvfb.waitForReadyRead(100);
            Out += FXvfb.readAllStandardOutput();
        }
        bool Ok = false;
        const int Number = Out.trimmed().toInt(&Ok);
        if (!Ok)
            return QStringLiteral("Xvfb named no display; its log is %1").arg(LogFile);
        FDisplay = QStringLiteral(":%1").arg(Number);
        return {};
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("DISPLAY"), FDisplay);
        Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return Env;
    }

    // What the program runs with: this server, a runtime folder of its own,
    // and no session bus. Without any bus address libdbus tries to
    // autolaunch one, and that failed attempt leaks inside libdbus, which
    // LeakSanitizer would blame on the program.
    QProcessEnvironment ProgramEnvironment(const QString& RuntimeDir) const
    {
        QProcessEnvironment Env = Environment();
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeDir);
        Env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + RuntimeDir + QStringLiteral("/no-bus"));
        return Env;
    }

    TToolResult Run(const QString& Program, const QStringList& Args) const
    {
        return RunTool(Program, Args, Environment());
    }

    bool Xdo(const QStringList& Args) const
    {
        const TToolResult R = Run(QStringLiteral("xdotool"), Args);
        if (!R.Ok())
            qWarning("%s", qPrintable(QStringLiteral("xdotool %1 failed: %2").arg(Args.join(QLatin1Char(' ')), R.Err)));
        return R.Ok();
    }

    bool Keys(const QStringList& Keys) const
    {
        return Xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + Keys);
    }

    bool Type(const QString& Text) const
    {
        return Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("--"), Text});
    }

    // Empty when the program started, else why not.
    QString StartProgram(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env,
                         const QString& WorkingDir)
    {
        StopProgram();
        FProgramErr.clear();
        FProgram = std::make_unique<QProcess>();
        FProgram->setProcessEnvironment(Env);
        FProgram->setWorkingDirectory(WorkingDir);
        DieWithParent(*FProgram);
        FProgram->start(Program, Args);
        if (!FProgram->waitForStarted(WaitMs))
            return FProgram->errorString();
        return {};
    }

    QProcess* Program() const { return FProgram.get(); }

    // Ends the program if it still runs; returns all it wrote to stderr.
    QByteArray StopProgram()
    {
        if (FProgram) {
            if (FProgram->state() != QProcess::NotRunning) {
                FProgram->kill();
                FProgram->waitForFinished(WaitMs);
            }
            FProgramErr += FProgram->readAllStandardError();
            FProgram.reset();
        }
        return FProgramErr;
    }

    // Empty when the program ended by itself, normally and with exit code 0,
    // and no sanitizer complained; else what went wrong.
    QString WaitForCleanExit()
    {
        if (!FProgram)
            return QStringLiteral("no program");
        if (!FProgram->waitForFinished(WaitMs))
            return QStringLiteral("the program did not end");
        FProgramErr += FProgram->readAllStandardError();
        for (const char* Marker : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"})
            if (FProgramErr.contains(Marker))
                return QString::fromLocal8Bit(FProgramErr);
        if (FProgram->exitStatus() != QProcess::NormalExit || FProgram->exitCode() != 0)
            return QStringLiteral("the program ended with status %1, exit code %2:\n%3")
                .arg(int(FProgram->exitStatus()))
                .arg(FProgram->exitCode())
                .arg(QString::fromLocal8Bit(FProgramErr));
        return {};
    }

    // Only the program's own windows: another client on the server must not
    // stand in for a dialog.
    QStringList Windows() const
    {
        if (!FProgram || FProgram->state() != QProcess::Running)
            return {};
        const TToolResult R = Run(QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--pid"), QString::number(FProgram->processId()),
                                   QStringLiteral("--name"), QStringLiteral(".*")});
        return R.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString WindowName(const QString& Id) const
    {
        return Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), Id}).Out;
    }

    QString WaitForWindow(const QString& Title) const
    {
        QString Found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& Id : Windows())
                    if (WindowName(Id) == Title) {
                        Found = Id;
                        return true;
                    }
                return false;
            },
            WaitMs);
        return Found;
    }

    bool WaitUntilGone(const QString& Id) const
    {
        return QTest::qWaitFor([&] { return !Windows().contains(Id); }, WaitMs);
    }

    QString FocusedWindow() const
    {
        return Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).Out;
    }

    // Typing before a window holds the focus would send the keys elsewhere.
    bool WaitForFocus(const QString& Id) const
    {
        return QTest::qWaitFor([&] { return FocusedWindow() == Id; }, WaitMs);
    }

    // Answers the dialog titled Title: replaces its text with Text, if
    // given, then presses Key. Empty when the dialog came, took the keys and
    // went; else what went wrong.
    QString AnswerDialog(const QString& Title, const std::optional<QString>& Text, const QString& Key = QStringLiteral("Return")) const
    {
        const QString Id = WaitForWindow(Title);
        if (Id.isEmpty())
            return QStringLiteral("no dialog titled %1").arg(Title);
        if (!WaitForFocus(Id))
            return QStringLiteral("dialog %1 never got the keyboard focus").arg(Title);
        if (Text && (!Keys({QStringLiteral("ctrl+a")}) || !Type(*Text)))
            return QStringLiteral("could not type into dialog %1").arg(Title);
        if (!Keys({Key}))
            return QStringLiteral("could not press %1 in dialog %2").arg(Key, Title);
        if (!WaitUntilGone(Id))
            return QStringLiteral("dialog %1 stayed open after %2").arg(Title, Key);
        return {};
    }

    // The window's client area on the screen, in the server's pixels.
    QRect Geometry(const QString& Id) const
    {
        const TToolResult R = Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), Id});
        QMap<QString, int> G;
        for (const QString& Line : R.Out.split(QLatin1Char('\n'))) {
            const QStringList KV = Line.split(QLatin1Char('='));
            if (KV.size() == 2)
                G[KV[0]] = KV[1].toInt();
        }
        return QRect(G.value(QStringLiteral("X")), G.value(QStringLiteral("Y")), G.value(QStringLiteral("WIDTH")),
                     G.value(QStringLiteral("HEIGHT")));
    }

    // The whole screen, kept in File for diagnosis; null when import failed.
    QImage Screenshot(const QString& File) const
    {
        const TToolResult R = Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), File});
        QImage Screen;
        if (!R.Ok() || !Screen.load(File)) {
            qWarning("%s", qPrintable(QStringLiteral("screenshot %1 failed: %2").arg(File, R.Err)));
            return {};
        }
        return Screen.convertToFormat(QImage::Format_RGB32);
    }

private:
    QProcess FXvfb;
    QString FDisplay;
    std::unique_ptr<QProcess> FProgram;
    QByteArray FProgramErr;
};

// Numbered screenshots of one window's client area, kept in a folder.
class TShots
{
public:
    TShots(const TXSession& X, const QString& Folder)
        : FX(X)
        , FFolder(Folder)
    {
        QDir().mkpath(Folder);
    }

    void SetArea(const QRect& Area) { FArea = Area; }
    QString Last() const { return FLast; }

    QImage Take(const QString& Label)
    {
        FLast = QDir(FFolder).filePath(QStringLiteral("%1-%2.png").arg(++FCount, 2, 10, QLatin1Char('0')).arg(Label));
        const QImage Screen = FX.Screenshot(FLast);
        return Screen.isNull() || FArea.isNull() ? Screen : Screen.copy(FArea);
    }

    // Repaints lag behind input: look again until the screen shows the
    // expected state or the wait runs out; the last look is returned either
    // way.
    QImage WaitFor(const QString& Label, const std::function<bool(const QImage&)>& Pred)
    {
        QImage Shot;
        (void)QTest::qWaitFor(
            [&] {
                Shot = Take(Label);
                return !Shot.isNull() && Pred(Shot);
            },
            WaitMs);
        if (Shot.isNull() || !Pred(Shot))
            qWarning("%s", qPrintable(QStringLiteral("screen not as expected: %1").arg(FLast)));
        return Shot;
    }

private:
    const TXSession& FX;
    QString FFolder;
    QRect FArea;
    QString FLast;
    int FCount = 0;
};

}  // namespace XTest
