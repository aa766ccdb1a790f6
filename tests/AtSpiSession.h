#pragma once

// What a screen reader sees of a program on a TXSession's X server: a
// private session bus, on which the accessibility bus and its registry
// start on demand (at-spi2-core), and tests/a11y_tree.py reading the
// program's accessible tree over it with pyatspi.

#include "XSession.h"

namespace XTest {

// One accessible object; Extents are relative to its window's client area,
// in the units the toolkit reports (Qt: logical pixels).
struct TAccessibleRow
{
    int Depth = 0;
    QString Role;
    QString Name;
    QRect Extents;
    QStringList States;
    QString Text;  // what it holds, for objects that hold text

    bool Visible() const { return States.contains(QStringLiteral("visible")); }
};

using TAccessibleTree = QList<TAccessibleRow>;

inline QString Describe(const TAccessibleTree& Tree)
{
    QStringList Lines;
    for (const TAccessibleRow& R : Tree)
        Lines << QStringLiteral("%1%2 '%3' %4,%5 %6x%7 %8")
                     .arg(QString(R.Depth * 2, QLatin1Char(' ')), R.Role, R.Name)
                     .arg(R.Extents.x())
                     .arg(R.Extents.y())
                     .arg(R.Extents.width())
                     .arg(R.Extents.height())
                     .arg(R.States.join(QLatin1Char(',')));
    return Lines.join(QLatin1Char('\n'));
}

// The rows of that role and name.
inline QList<int> FindRows(const TAccessibleTree& Tree, const QString& Role, const QString& Name)
{
    QList<int> Found;
    for (int I = 0; I < Tree.size(); ++I)
        if (Tree[I].Role == Role && Tree[I].Name == Name)
            Found << I;
    return Found;
}

// The row that holds row Index as a child, or -1 for a top-level row.
inline int ParentRow(const TAccessibleTree& Tree, int Index)
{
    for (int I = Index - 1; I >= 0; --I)
        if (Tree[I].Depth == Tree[Index].Depth - 1)
            return I;
    return -1;
}

class TAtSpiSession
{
public:
    ~TAtSpiSession()
    {
        if (FBus.state() != QProcess::NotRunning) {
            FBus.terminate();
            if (!FBus.waitForFinished(WaitMs)) {
                FBus.kill();
                FBus.waitForFinished(WaitMs);
            }
        }
    }

    // Empty when the bus runs and the tree can be read, else why not.
    // RuntimeDir holds the buses' sockets.
    QString Start(const TXSession& X, const QString& RuntimeDir)
    {
        // Debian's pyatspi is for the system's Python, whatever else PATH holds.
        FPython = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        if (FPython.isEmpty())
            FPython = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (FPython.isEmpty())
            return QStringLiteral("python3 is not installed");
        const TToolResult Module = RunTool(FPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
        if (!Module.Ok())
            return QStringLiteral("pyatspi is not installed (python3-pyatspi): %1").arg(Module.Err);
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return QStringLiteral("dbus-daemon is not installed");
        if (!QFile::exists(QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service")))
            return QStringLiteral("the accessibility bus is not installed (at-spi2-core)");

        FX = &X;
        FRuntimeDir = RuntimeDir;
        QDir().mkpath(RuntimeDir);
        QFile::setPermissions(RuntimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment Env = X.Environment();
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeDir);
        FBus.setProcessEnvironment(Env);
        DieWithParent(FBus);
        FBus.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:dir=") + RuntimeDir});
        if (!FBus.waitForStarted(WaitMs))
            return FBus.errorString();
        FAddress = QString::fromUtf8(FirstLine(FBus)).trimmed();
        if (FAddress.isEmpty())
            return QStringLiteral("dbus-daemon named no address: %1").arg(QString::fromLocal8Bit(FBus.readAllStandardError()));
        // Qt does not start the accessibility bus: it waits for one to
        // appear, as a screen reader starts it. Started here, before any
        // program, a program takes part from its first window on.
        Env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
        const TToolResult Reader = RunTool(FPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi; pyatspi.Registry.getDesktop(0).childCount")}, Env);
        if (!Reader.Ok())
            return QStringLiteral("the accessibility bus did not start: %1").arg(Reader.Err);
        return {};
    }

    // The program's environment on the X server, with accessibility on and
    // this bus as its session bus.
    QProcessEnvironment ProgramEnvironment(const QString& ProgramRuntimeDir) const
    {
        QProcessEnvironment Env = FX->ProgramEnvironment(ProgramRuntimeDir);
        Env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
        Env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        Env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        return Env;
    }

    // The tree of the application of that name, as the script prints it;
    // empty when it could not be read (Error says why).
    TAccessibleTree Tree(const QString& Application, QString* Text = nullptr, QString* Error = nullptr) const
    {
        QProcessEnvironment Env = FX->Environment();
        Env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntimeDir);
        const TToolResult R = RunTool(FPython, {QStringLiteral(LABMAP_SOURCE_DIR "/tests/a11y_tree.py"), Application}, Env);
        if (Text)
            *Text = R.Out;
        if (!R.Ok()) {
            if (Error)
                *Error = R.Err;
            return {};
        }
        TAccessibleTree Tree;
        for (const QString& Line : R.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList F = Line.split(QLatin1Char('\t'));
            // The last row's empty text may have been trimmed away.
            if (F.size() != 8 && F.size() != 9)
                continue;
            TAccessibleRow Row;
            Row.Depth = F[0].toInt();
            Row.Role = F[1];
            Row.Name = F[2];
            Row.Extents = QRect(F[3].toInt(), F[4].toInt(), F[5].toInt(), F[6].toInt());
            Row.States = F[7].split(QLatin1Char(','));
            Row.Text = F.value(8);
            Tree << Row;
        }
        return Tree;
    }

    // Reads the tree until Pred holds of it or the wait runs out; the last
    // reading is returned either way. A screen reader, too, sees changes
    // only once the program has sent them.
    TAccessibleTree WaitForTree(const QString& Application, const std::function<bool(const TAccessibleTree&)>& Pred,
                                QString* Text = nullptr) const
    {
        TAccessibleTree Last;
        (void)QTest::qWaitFor(
            [&] {
                Last = Tree(Application, Text);
                return Pred(Last);
            },
            WaitMs);
        return Last;
    }

    // Answers the dialog titled Title of the application with Text and
    // Return, like TXSession::AnswerDialog, but presses Return only once
    // the dialog's edit holds Text. xdotool types a character beyond the
    // keyboard map by remapping a spare key for it, and a busy program may
    // read that key after the next remapping, taking one character for
    // another; the edit is read back and typed again when that happened.
    QString AnswerDialog(const QString& Application, const QString& Title, const QString& Text) const
    {
        const QString Id = FX->WaitForWindow(Title);
        if (Id.isEmpty())
            return QStringLiteral("no dialog titled %1").arg(Title);
        if (!FX->WaitForFocus(Id))
            return QStringLiteral("dialog %1 never got the keyboard focus").arg(Title);
        const auto Holds = [&](const TAccessibleTree& T) {
            for (const TAccessibleRow& R : T)
                if (R.Role == QLatin1String("text") && R.Text == Text && R.Visible())
                    return true;
            return false;
        };
        bool Typed = false;
        QString Seen;
        for (int Attempt = 0; Attempt < 3 && !Typed; ++Attempt) {
            if (!FX->Keys({QStringLiteral("ctrl+a")}) || !FX->Type(Text))
                return QStringLiteral("could not type into dialog %1").arg(Title);
            Typed = Holds(WaitForTree(Application, Holds, &Seen));
        }
        if (!Typed)
            return QStringLiteral("dialog %1 never held %2:\n%3").arg(Title, Text, Seen);
        if (!FX->Keys({QStringLiteral("Return")}))
            return QStringLiteral("could not press Return in dialog %1").arg(Title);
        if (!FX->WaitUntilGone(Id))
            return QStringLiteral("dialog %1 stayed open after Return").arg(Title);
        return {};
    }

    // Answers each dialog of the application in turn, as AnswerDialog
    // does; every answer has a text. Empty when all went, else what went
    // wrong with the first that did not.
    QString AnswerDialogs(const QString& Application, const TAnswers& Answers) const
    {
        for (const TAnswer& A : Answers) {
            const QString Error = AnswerDialog(Application, A.Dialog, A.Text.value_or(QString()));
            if (!Error.isEmpty())
                return Error;
        }
        return {};
    }

    // Starts tests/a11y_events.py listening for the tree changes of the
    // application of that name; empty when it listens, else why not.
    QString Listen(QProcess& Listener, const QString& Application) const
    {
        QProcessEnvironment Env = FX->Environment();
        Env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntimeDir);
        Listener.setProcessEnvironment(Env);
        DieWithParent(Listener);
        Listener.start(FPython, {QStringLiteral("-u"), QStringLiteral(LABMAP_SOURCE_DIR "/tests/a11y_events.py"), Application});
        if (!Listener.waitForStarted(WaitMs))
            return Listener.errorString();
        if (!QTest::qWaitFor([&] { return Listener.canReadLine() || Listener.state() != QProcess::Running; }, WaitMs)
            || Listener.readLine().trimmed() != "ready")
            return QStringLiteral("the event listener did not start: %1").arg(QString::fromLocal8Bit(Listener.readAllStandardError()));
        return {};
    }

private:
    const TXSession* FX = nullptr;
    QProcess FBus;
    QString FAddress;
    QString FPython;
    QString FRuntimeDir;
};

// The fixture of a suite that reads the program as a screen reader does,
// to be called from its initTestCase(), init() and cleanup(): one X server
// and accessibility bus for the suite; per test a folder of its own and
// the program. A failed test keeps a screenshot and the folder and shows
// what the program wrote to stderr.
class TAtSpiSuite
{
protected:
    // Built: the program as built, with AddPc.bmp beside it.
    void InitSuite(const QString& Built, const QSize& Screen)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed");
        FBuilt = Built;
        QVERIFY(FLogDir.isValid());
        QString Error = FX.Start(Screen, FLogDir.filePath(QStringLiteral("xvfb.log")));
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        Error = FBus.Start(FX, FLogDir.filePath(QStringLiteral("bus")));
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
    }

    void InitTest()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
    }

    void CleanupTest() { EndTest(FX, FDir.get(), nullptr); }

    // Copies the program into the test's folder and starts it there, on
    // the bus, with Extra added to its environment. Empty when its main
    // window came, else why not; Window is that window.
    QString StartProgram(QString& Window, const QProcessEnvironment& Extra = QProcessEnvironment())
    {
        const QString Copied = CopyProgram(FBuilt, FDir->path());
        if (!Copied.isEmpty())
            return Copied;
        QProcessEnvironment Env = FBus.ProgramEnvironment(FDir->filePath(QStringLiteral("runtime")));
        for (const QString& Name : Extra.keys())
            Env.insert(Name, Extra.value(Name));
        return FX.StartCopy(FDir->path(), QStringLiteral("labmap"), Window, QString(), Env);
    }

    QString FBuilt;
    QTemporaryDir FLogDir;
    TXSession FX;
    TAtSpiSession FBus;
    std::unique_ptr<QTemporaryDir> FDir;
};

}  // namespace XTest
