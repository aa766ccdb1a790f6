#pragma once

// A headless sway for one test suite, and at a time one program on it as a
// native Wayland client. Input goes through the compositor's seat: wlinput
// holds a virtual pointer and a virtual keyboard for the whole session, so
// the seat has both before the program binds it and none comes and goes
// while keys are typed. Windows are found in sway's tree, screenshots taken
// with grim.
//
// sway refuses to run as root: a root test runs it, and the program, as
// nobody, in a folder of the session's own that nobody owns.

#include "../XSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace WlTest {

using XTest::DieWithParent;
using XTest::RunTool;
using XTest::TToolResult;
using XTest::WaitMs;

constexpr uid_t Nobody = 65534;

// A toplevel of the program as the compositor shows it.
struct TView
{
    qint64 Id = 0;
    QString Title;
    QString AppId;
    QRect Client;   // the surface's content, in output layout pixels
    bool Focused = false;
    bool Floating = false;
};

class TWaylandSession
{
public:
    ~TWaylandSession()
    {
        StopProgram();
        Stop(FInput);
        Stop(FSway);
    }

    // Empty when sway and the input devices are up, else why not.
    QString Start(const QSize& Output, const QString& Folder)
    {
        for (const char* Tool : {"sway", "swaymsg", "grim", "setpriv"})
            if (QStandardPaths::findExecutable(QLatin1String(Tool)).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(QLatin1String(Tool));
        FRoot = ::geteuid() == 0;
        FOutput = Output;
        FFolder = QDir(Folder);
        const QString Runtime = FFolder.filePath(QStringLiteral("runtime"));
        const QString Home = FFolder.filePath(QStringLiteral("home"));
        const QString Icons = FFolder.filePath(QStringLiteral("icons"));
        for (const QString& Dir : {Runtime, Home, Icons})
            if (!QDir().mkpath(Dir))
                return QStringLiteral("cannot make %1").arg(Dir);
        if (!QFile::setPermissions(Runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return QStringLiteral("cannot restrict %1").arg(Runtime);
        const QString Theme = WriteBlankCursors(Icons);
        if (!Theme.isEmpty())
            return Theme;

        // A floating window keeps its own size; without borders the view's
        // rectangle is the client area. Once sway listens it names its
        // sockets in a file: that is the signal it is ready.
        const QString Config = FFolder.filePath(QStringLiteral("sway.config"));
        QFile C(Config);
        if (!C.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write %1").arg(Config);
        C.write(QStringLiteral("xwayland disable\n"
                               "output HEADLESS-1 resolution %1x%2 position 0 0 scale 1\n"
                               "default_border none\n"
                               "default_floating_border none\n"
                               "focus_follows_mouse no\n"
                               "seat * xcursor_theme blank 24\n"
                               "for_window [app_id=\"labmap\"] floating enable\n"
                               "exec sh -c 'printf \"%s\\n%s\\n\" \"$WAYLAND_DISPLAY\" \"$SWAYSOCK\" > \"$HOME/sockets.new\""
                               " && mv \"$HOME/sockets.new\" \"$HOME/sockets\"'\n")
                    .arg(Output.width())
                    .arg(Output.height())
                    .toUtf8());
        C.close();
        if (FRoot && !Chown(FFolder.path()))
            return QStringLiteral("cannot hand %1 to the unprivileged user").arg(FFolder.path());

        QProcessEnvironment Env = BaseEnvironment();
        Env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        Env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        Env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        Env.insert(QStringLiteral("WLR_HEADLESS_OUTPUTS"), QStringLiteral("1"));
        FSway.setProcessEnvironment(Env);
        FSway.setWorkingDirectory(Home);
        FSway.setStandardOutputFile(FFolder.filePath(QStringLiteral("sway.log")));
        FSway.setStandardErrorFile(FFolder.filePath(QStringLiteral("sway.log")), QIODevice::Append);
        DieWithParent(FSway);
        const QStringList Command = AsUser({QStringLiteral("sway"), QStringLiteral("-c"), Config});
        FSway.start(Command.first(), Command.mid(1));
        if (!FSway.waitForStarted(WaitMs))
            return QStringLiteral("sway did not start: %1").arg(FSway.errorString());

        const QString Sockets = QDir(Home).filePath(QStringLiteral("sockets"));
        QStringList Names;
        (void)QTest::qWaitFor(
            [&] {
                QFile F(Sockets);
                if (F.open(QIODevice::ReadOnly))
                    Names = QString::fromUtf8(F.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                return Names.size() == 2 || FSway.state() == QProcess::NotRunning;
            },
            3 * WaitMs);
        if (Names.size() != 2)
            return QStringLiteral("sway did not come up; its log is %1").arg(FFolder.filePath(QStringLiteral("sway.log")));
        FDisplay = Names[0];
        FIpc = Names[1];

        const bool Sized = QTest::qWaitFor([&] { return OutputRect() == QRect(QPoint(0, 0), Output); }, WaitMs);
        if (!Sized)
            return QStringLiteral("the output is %1x%2, not %3x%4")
                .arg(OutputRect().width())
                .arg(OutputRect().height())
                .arg(Output.width())
                .arg(Output.height());

        FInput.setProcessEnvironment(ClientEnvironment());
        FInput.setStandardErrorFile(FFolder.filePath(QStringLiteral("wlinput.log")));
        DieWithParent(FInput);
        FInput.start(QStringLiteral(LABMAP_WLINPUT), {QString::number(Output.width()), QString::number(Output.height())});
        if (!FInput.waitForStarted(WaitMs))
            return QStringLiteral("wlinput did not start: %1").arg(FInput.errorString());
        if (ReadReply() != QLatin1String("ready"))
            return QStringLiteral("wlinput found no virtual pointer or keyboard; its log is %1")
                .arg(FFolder.filePath(QStringLiteral("wlinput.log")));
        return {};
    }

    // What a Wayland client of this compositor runs with.
    QProcessEnvironment ClientEnvironment() const
    {
        QProcessEnvironment Env = BaseEnvironment();
        Env.insert(QStringLiteral("WAYLAND_DISPLAY"), FDisplay);
        Env.insert(QStringLiteral("SWAYSOCK"), FIpc);
        return Env;
    }

    // What the program runs with: native Wayland, the blank cursors, and no
    // session bus. Without any bus address libdbus tries to autolaunch one,
    // and that failed attempt leaks inside libdbus, which LeakSanitizer would
    // blame on the program.
    QProcessEnvironment ProgramEnvironment() const
    {
        QProcessEnvironment Env = ClientEnvironment();
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        Env.insert(QStringLiteral("XCURSOR_THEME"), QStringLiteral("blank"));
        Env.insert(QStringLiteral("XCURSOR_SIZE"), QStringLiteral("24"));
        Env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + FFolder.filePath(QStringLiteral("runtime/no-bus")));
        return Env;
    }

    // Hands Path and everything in it to the user the program runs as.
    bool GiveToUser(const QString& Path) const
    {
        return !FRoot || Chown(Path);
    }

    TToolResult Run(const QString& Program, const QStringList& Args) const
    {
        return RunTool(Program, Args, ClientEnvironment());
    }

    // One command to wlinput, answered once the compositor has handled it.
    bool Input(const QString& Command)
    {
        if (FInput.state() != QProcess::Running) {
            qWarning("wlinput is not running");
            return false;
        }
        FInput.write(Command.toUtf8() + '\n');
        const QString Reply = ReadReply();
        if (Reply != QLatin1String("ok"))
            qWarning("%s", qPrintable(QStringLiteral("wlinput %1: %2").arg(Command, Reply.isEmpty() ? QStringLiteral("no answer") : Reply)));
        return Reply == QLatin1String("ok");
    }

    bool Move(const QPoint& At) { return Input(QStringLiteral("move %1 %2").arg(At.x()).arg(At.y())); }
    bool Press(int Button = 1) { return Input(QStringLiteral("press %1").arg(Button)); }
    bool Release(int Button = 1) { return Input(QStringLiteral("release %1").arg(Button)); }
    bool Click(const QPoint& At) { return Move(At) && Press() && Release(); }
    bool Key(const QString& Keys) { return Input(QStringLiteral("key ") + Keys); }
    bool Type(const QString& Text) { return Input(QStringLiteral("type ") + Text); }

    // Empty when the program started, else why not.
    QString StartProgram(const QString& Program, const QStringList& Args, const QString& WorkingDir)
    {
        StopProgram();
        FProgramErr.clear();
        FProgram = std::make_unique<QProcess>();
        FProgram->setProcessEnvironment(ProgramEnvironment());
        FProgram->setWorkingDirectory(WorkingDir);
        DieWithParent(*FProgram);
        // setpriv execs the program: the client's pid is the one started.
        const QStringList Command = AsUser(QStringList{Program} + Args);
        FProgram->start(Command.first(), Command.mid(1));
        if (!FProgram->waitForStarted(WaitMs))
            return FProgram->errorString();
        return {};
    }

    QProcess* Program() const { return FProgram.get(); }

    // Ends the program if it still runs; returns all it wrote to stderr.
    QByteArray StopProgram()
    {
        XTest::StopProcess(FProgram, FProgramErr);
        return FProgramErr;
    }

    // Empty when the program ended by itself, normally and with exit code 0,
    // and no sanitizer complained; else what went wrong.
    QString WaitForCleanExit() { return XTest::WaitForCleanExit(FProgram.get(), FProgramErr); }

    // The program's toplevels in sway's tree, mapped ones only: another
    // client must not stand in for a dialog.
    QList<TView> Views() const
    {
        QList<TView> Found;
        if (!FProgram || FProgram->state() != QProcess::Running)
            return Found;
        const TToolResult R = Run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
        if (!R.Ok())
            return Found;
        Collect(QJsonDocument::fromJson(R.Out.toUtf8()).object(), FProgram->processId(), false, Found);
        return Found;
    }

    TView WaitForView(const QString& Title) const
    {
        TView Found;
        (void)QTest::qWaitFor(
            [&] {
                for (const TView& V : Views())
                    if (V.Title == Title) {
                        Found = V;
                        return true;
                    }
                return false;
            },
            WaitMs);
        return Found;
    }

    bool WaitUntilGone(qint64 Id) const
    {
        return QTest::qWaitFor(
            [&] {
                for (const TView& V : Views())
                    if (V.Id == Id)
                        return false;
                return true;
            },
            WaitMs);
    }

    // Typing before a window holds the keyboard would send the keys elsewhere.
    bool WaitForFocus(qint64 Id) const
    {
        return QTest::qWaitFor(
            [&] {
                for (const TView& V : Views())
                    if (V.Id == Id)
                        return V.Focused;
                return false;
            },
            WaitMs);
    }

    // Answers the dialog titled Title: replaces its text with Text, if
    // given, then presses Key. Empty when the dialog came, took the keys and
    // went; else what went wrong.
    QString AnswerDialog(const QString& Title, const std::optional<QString>& Text, const QString& Key = QStringLiteral("Return"))
    {
        const TView Dialog = WaitForView(Title);
        if (!Dialog.Id)
            return QStringLiteral("no dialog titled %1").arg(Title);
        if (!WaitForFocus(Dialog.Id))
            return QStringLiteral("dialog %1 never got the keyboard focus").arg(Title);
        if (Text && (!this->Key(QStringLiteral("ctrl+a")) || !Type(*Text)))
            return QStringLiteral("could not type into dialog %1").arg(Title);
        if (!this->Key(Key))
            return QStringLiteral("could not press %1 in dialog %2").arg(Key, Title);
        if (!WaitUntilGone(Dialog.Id))
            return QStringLiteral("dialog %1 stayed in the compositor's tree after %2").arg(Title, Key);
        return {};
    }

    // The whole output, kept in File for diagnosis; null when grim failed.
    QImage Screenshot(const QString& File) const
    {
        const TToolResult R = Run(QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("png"), File});
        QImage Screen;
        if (!R.Ok() || !Screen.load(File)) {
            qWarning("%s", qPrintable(QStringLiteral("screenshot %1 failed: %2").arg(File, R.Err)));
            return {};
        }
        return Screen.convertToFormat(QImage::Format_RGB32);
    }

private:
    QProcessEnvironment BaseEnvironment() const
    {
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR",
                                 "QT_SCREEN_SCALE_FACTORS", "QT_FATAL_WARNINGS", "XCURSOR_THEME", "XCURSOR_SIZE"})
            Env.remove(QLatin1String(Name));
        Env.insert(QStringLiteral("HOME"), FFolder.filePath(QStringLiteral("home")));
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FFolder.filePath(QStringLiteral("runtime")));
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), FFolder.filePath(QStringLiteral("home/.config")));
        Env.insert(QStringLiteral("XCURSOR_PATH"), FFolder.filePath(QStringLiteral("icons")));
        return Env;
    }

    QStringList AsUser(const QStringList& Command) const
    {
        if (!FRoot)
            return Command;
        return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(Nobody),
                           QStringLiteral("--regid=%1").arg(Nobody), QStringLiteral("--clear-groups"), QStringLiteral("--")}
               + Command;
    }

    static bool Chown(const QString& Path)
    {
        if (::chown(QFile::encodeName(Path).constData(), Nobody, Nobody) != 0)
            return false;
        if (!QFileInfo(Path).isDir() || QFileInfo(Path).isSymLink())
            return true;
        for (const QFileInfo& Entry : QDir(Path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (!Chown(Entry.filePath()))
                return false;
        return true;
    }

    // A cursor theme of transparent 1x1 cursors for sway and the program
    // alike. The headless output draws the cursor into its frames, where it
    // would cover what the screenshots check; a real screen keeps it on a
    // plane of its own.
    static QString WriteBlankCursors(const QString& Icons)
    {
        const QString Dir = QDir(Icons).filePath(QStringLiteral("blank/cursors"));
        if (!QDir().mkpath(Dir))
            return QStringLiteral("cannot make %1").arg(Dir);
        QByteArray Cursor;
        QDataStream S(&Cursor, QIODevice::WriteOnly);
        S.setByteOrder(QDataStream::LittleEndian);
        constexpr quint32 ImageType = 0xfffd0002, Size = 24;
        S.writeRawData("Xcur", 4);
        S << quint32(16) << quint32(0x10000) << quint32(1);   // header, version, one entry
        S << ImageType << Size << quint32(28);                 // the entry: where the image starts
        S << quint32(36) << ImageType << Size << quint32(1);   // image header
        S << quint32(1) << quint32(1) << quint32(0) << quint32(0) << quint32(0);  // 1x1, hotspot, delay
        S << quint32(0);                                       // one transparent pixel
        // What sway and Qt ask for, whatever the pointer is over.
        for (const char* Name : {"left_ptr", "default", "arrow", "top_left_arrow", "left_arrow", "xterm", "text", "ibeam",
                                 "hand1", "hand2", "pointer", "pointing_hand", "openhand", "closedhand", "grab", "grabbing",
                                 "watch", "wait", "left_ptr_watch", "progress", "fleur", "move", "all-scroll",
                                 "not-allowed", "forbidden", "crossed_circle", "size_all"}) {
            QFile F(QDir(Dir).filePath(QLatin1String(Name)));
            if (!F.open(QIODevice::WriteOnly) || F.write(Cursor) != Cursor.size())
                return QStringLiteral("cannot write %1").arg(F.fileName());
        }
        return {};
    }

    static void Collect(const QJsonObject& Node, qint64 Pid, bool Floating, QList<TView>& Found)
    {
        if (Node.value(QStringLiteral("pid")).toInteger() == Pid
            && (Node.value(QStringLiteral("type")) == QLatin1String("con") || Node.value(QStringLiteral("type")) == QLatin1String("floating_con"))
            && Node.value(QStringLiteral("visible")).toBool(true)) {
            const auto Rect = [](const QJsonValue& V) {
                const QJsonObject R = V.toObject();
                return QRect(R.value(QStringLiteral("x")).toInt(), R.value(QStringLiteral("y")).toInt(),
                             R.value(QStringLiteral("width")).toInt(), R.value(QStringLiteral("height")).toInt());
            };
            const QRect Outer = Rect(Node.value(QStringLiteral("rect")));
            const QRect Inner = Rect(Node.value(QStringLiteral("window_rect")));
            TView V;
            V.Id = Node.value(QStringLiteral("id")).toInteger();
            V.Title = Node.value(QStringLiteral("name")).toString();
            V.AppId = Node.value(QStringLiteral("app_id")).toString();
            V.Client = QRect(Outer.topLeft() + Inner.topLeft(), Inner.size());
            V.Focused = Node.value(QStringLiteral("focused")).toBool();
            V.Floating = Floating || Node.value(QStringLiteral("type")) == QLatin1String("floating_con");
            Found << V;
        }
        for (const QJsonValue& Child : Node.value(QStringLiteral("nodes")).toArray())
            Collect(Child.toObject(), Pid, Floating, Found);
        for (const QJsonValue& Child : Node.value(QStringLiteral("floating_nodes")).toArray())
            Collect(Child.toObject(), Pid, true, Found);
    }

    QRect OutputRect() const
    {
        const TToolResult R = Run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_outputs")});
        const QJsonArray Outputs = QJsonDocument::fromJson(R.Out.toUtf8()).array();
        if (Outputs.size() != 1)
            return {};
        const QJsonObject Rect = Outputs.first().toObject().value(QStringLiteral("rect")).toObject();
        return QRect(Rect.value(QStringLiteral("x")).toInt(), Rect.value(QStringLiteral("y")).toInt(),
                     Rect.value(QStringLiteral("width")).toInt(), Rect.value(QStringLiteral("height")).toInt());
    }

    QString ReadReply()
    {
        QDeadlineTimer Deadline(WaitMs);
        while (!FInput.canReadLine() && FInput.state() == QProcess::Running && !Deadline.hasExpired())
            FInput.waitForReadyRead(100);
        return FInput.canReadLine() ? QString::fromUtf8(FInput.readLine()).trimmed() : QString();
    }

    static void Stop(QProcess& P)
    {
        if (P.state() == QProcess::NotRunning)
            return;
        P.closeWriteChannel();
        P.terminate();
        if (!P.waitForFinished(WaitMs)) {
            P.kill();
            P.waitForFinished(WaitMs);
        }
    }

    bool FRoot = false;
    QSize FOutput;
    QDir FFolder;
    QString FDisplay;
    QString FIpc;
    QProcess FSway;
    QProcess FInput;
    std::unique_ptr<QProcess> FProgram;
    QByteArray FProgramErr;
};

}  // namespace WlTest
