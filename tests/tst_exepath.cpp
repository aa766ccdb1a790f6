// The program finds the files beside it from the system's record of its own
// path, whatever bytes that path holds, and says so at start-up where it
// cannot; it never falls back to names relative to the working folder.
//
// locate: a copy of this test, started from folders of every kind, finds
// its path, writes the settings file beside itself and reports what it
// found. program: the real program in a folder whose name is not UTF-8
// loads, adds and saves under Xvfb; from a path longer than the system can
// report it shows why it cannot start and ends.

#include "TestSupport.h"
#include "XSession.h"

#include "vcl/FileLocations.h"
#include "vcl/IniFiles.h"
#include "vcl/SysUtils.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace XTest;

namespace {

const char* const ChildMode = "LABMAP_LOCATE_CHILD";
// Hex-encoded folder names, separated by '/': the launcher changes into
// each in turn (a path past the system's limit cannot be entered at once)
// and runs ./labmap there.
const char* const LaunchIn = "LABMAP_LAUNCH_IN";

int Launch(const QByteArray& Components)
{
    for (const QByteArray& C : Components.split('/')) {
        if (::chdir(QByteArray::fromHex(C).constData()) != 0) {
            std::perror("launcher: chdir");
            return 126;
        }
    }
    ::unsetenv(LaunchIn);
    ::execl("./labmap", "./labmap", static_cast<char*>(nullptr));
    std::perror("launcher: exec");
    return 127;
}

// What the copy started from a folder does and prints, one item a line.
int LocateChild()
{
    QTextStream Out(stdout);
    try {
        const QString Exe = LocateExeName();
        const QString Ini = ChangeFileExt(Exe, QStringLiteral(".ini"));
        TIniFile Settings(Ini);
        Settings.WriteInteger(QStringLiteral("PC"), QStringLiteral("Left"),
                              Settings.ReadInteger(QStringLiteral("PC"), QStringLiteral("Left"), 0) + 1);
        Settings.UpdateFile();
        QFile Bitmap(ExtractFilePath(Exe) + QStringLiteral("AddPc.bmp"));
        const bool Found = Bitmap.open(QIODevice::ReadOnly) && Bitmap.readAll() == "bitmap";
        QString Failure;
        try {
            TIniFile Elsewhere(ExtractFilePath(Exe) + QStringLiteral("missing/labmap.ini"));
            Elsewhere.WriteInteger(QStringLiteral("PC"), QStringLiteral("Left"), 1);
            Elsewhere.UpdateFile();
        } catch (const Exception& E) {
            Failure = E.Message;
        }
        Out << "ok\n"
            << ReadableFileName(Exe) << '\n'
            << (Exe.startsWith(QLatin1String("/proc/self/fd/")) ? "held" : "plain") << '\n'
            << (Found ? "bitmap found" : "no bitmap") << '\n'
            << Failure << '\n';
    } catch (const Exception& E) {
        Out << "error\n" << E.Message << '\n';
    }
    return 0;
}

// A folder made component by component, as no single path may name one
// longer than the system's limit.
int MakeFolder(const QByteArray& Base, const QList<QByteArray>& Components)
{
    int Fd = ::open(Base.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray& C : Components) {
        if (Fd < 0)
            return -1;
        if (::mkdirat(Fd, C.constData(), 0755) != 0 && errno != EEXIST) {
            ::close(Fd);
            return -1;
        }
        const int Next = ::openat(Fd, C.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(Fd);
        Fd = Next;
    }
    return Fd;
}

bool PutAt(int Dir, const QByteArray& Name, const QByteArray& Bytes, mode_t Mode)
{
    // O_PATH descriptors cannot serve openat for writing; the magic link can.
    const QByteArray Path = "/proc/self/fd/" + QByteArray::number(Dir) + '/' + Name;
    const int Fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, Mode);
    if (Fd < 0)
        return false;
    const bool Ok = ::write(Fd, Bytes.constData(), size_t(Bytes.size())) == Bytes.size();
    return ::close(Fd) == 0 && Ok;
}

QByteArray GetAt(int Dir, const QByteArray& Name)
{
    QFile F(QStringLiteral("/proc/self/fd/%1/").arg(Dir) + QString::fromUtf8(Name));
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<none>");
}

QByteArray ReadFile(const QString& Path)
{
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Runs ./Name in Dir with the child mode set; its output, or why not.
QByteArray RunAt(int Dir, const QByteArray& Name)
{
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0)
        return "<no pipe>";
    std::fflush(stdout);
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::dup2(Pipe[1], 1);
        ::setenv(ChildMode, "1", 1);
        const QByteArray Program = "./" + Name;
        if (::fchdir(Dir) == 0)
            ::execl(Program.constData(), Program.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(Pipe[1]);
    const QByteArray Out = ReadToEnd(Pipe[0]);
    const int Status = WaitForChild(Child);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return "<ended with status " + QByteArray::number(Status) + ">\n" + Out;
    return Out;
}

// Folders far longer than PATH_MAX together.
QList<QByteArray> DeepComponents()
{
    QList<QByteArray> Deep;
    for (int I = 0; I < 20; ++I)
        Deep << QByteArray(250, char('a' + I));
    return Deep;
}

}  // namespace

class TestExePath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void locate_data();
    void locate();
    void perUserNames_data();
    void perUserNames();
    void programInFolderNotUtf8();
    void programOnTooLongPath();

private:
    QString StartIn(const QList<QByteArray>& Components);

    QTemporaryDir FWork;
    TXSession FX;
    QString FDisplayError;
};

void TestExePath::initTestCase()
{
    QVERIFY(FWork.isValid());
    FDisplayError = FX.Start(QSize(1024, 768), FWork.filePath(QStringLiteral("xvfb.log")));
    QVERIFY(QDir().mkpath(FWork.filePath(QStringLiteral("runtime"))));
    QVERIFY(QFile::setPermissions(FWork.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestExePath::cleanup()
{
    const QByteArray Err = FX.StopProgram();
    if (QTest::currentTestFailed() && !Err.isEmpty())
        qWarning("%s", qPrintable(QStringLiteral("the program's stderr:\n%1").arg(QString::fromLocal8Bit(Err))));
}

// A tree deeper than the system's path limit is more than QDir removes.
void TestExePath::cleanupTestCase()
{
    if (RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), FWork.path()}).Ok())
        FWork.setAutoRemove(false);
}

void TestExePath::locate_data()
{
    QTest::addColumn<QList<QByteArray>>("folder");  // below the work folder
    QTest::addColumn<QByteArray>("name");           // the program's file name
    QTest::addColumn<QString>("found");             // "plain", "held" or the start of the error
    QTest::addColumn<QString>("shown");             // the path in messages, below the work folder

    const QString Bad(QChar(QChar::ReplacementCharacter));
    QTest::newRow("UTF-8 folder") << QList<QByteArray>{"plain", "電腦"} << QByteArray("probe") << "plain" << "plain/電腦/probe";
    QTest::newRow("Latin-1 folder name") << QList<QByteArray>{"caf\xe9"} << QByteArray("probe") << "held" << "caf" + Bad + "/probe";
    QTest::newRow("invalid bytes deeper down") << QList<QByteArray>{"x", "\xff\xfe", "y"} << QByteArray("probe") << "held"
                                               << "x/" + Bad + Bad + "/y/probe";
    QTest::newRow("UTF-8 encoded surrogate") << QList<QByteArray>{"\xed\xa0\x80"} << QByteArray("probe") << "held"
                                             << Bad + Bad + Bad + "/probe";
    QTest::newRow("path longer than 4 KiB") << DeepComponents() << QByteArray("probe")
                                            << "The program's own path is longer than the system can report" << "";
    QTest::newRow("file name not UTF-8") << QList<QByteArray>{"name"} << QByteArray("prob\xe9")
                                         << "The program's file name 'prob" + Bad + "' is not valid UTF-8" << "";
}

void TestExePath::locate()
{
    QFETCH(QList<QByteArray>, folder);
    QFETCH(QByteArray, name);
    QFETCH(QString, found);
    QFETCH(QString, shown);

    const int Dir = MakeFolder(QFile::encodeName(FWork.path()), folder);
    QVERIFY2(Dir >= 0, strerror(errno));
    const auto Close = qScopeGuard([Dir] { ::close(Dir); });
    QVERIFY(PutAt(Dir, name, ReadFile(QStringLiteral("/proc/self/exe")), 0755));
    QVERIFY(PutAt(Dir, "AddPc.bmp", "bitmap", 0644));
    QVERIFY(PutAt(Dir, "probe.ini", "; mine\n[PC]\nLeft=41\n", 0644));

    const QStringList Lines = QString::fromUtf8(RunAt(Dir, name)).split(QLatin1Char('\n'));
    if (found == QLatin1String("plain") || found == QLatin1String("held")) {
        QCOMPARE(Lines.value(0), QStringLiteral("ok"));
        QCOMPARE(Lines.value(1), FWork.path() + QLatin1Char('/') + shown);
        QCOMPARE(Lines.value(2), found);
        QCOMPARE(Lines.value(3), QStringLiteral("bitmap found"));
        // Messages name the folder as the user knows it.
        QVERIFY2(Lines.value(4).startsWith(QStringLiteral("Cannot save settings to ") + QFileInfo(Lines.value(1)).path() + QStringLiteral("/missing/labmap.ini: ")),
                 qPrintable(Lines.value(4)));
        // The settings file beside the program, read and written.
        QCOMPARE(GetAt(Dir, "probe.ini"), QByteArray("; mine\n[PC]\nLeft=42\n"));
    } else {
        QCOMPARE(Lines.value(0), QStringLiteral("error"));
        QVERIFY2(Lines.value(1).startsWith(found), qPrintable(Lines.value(1)));
        QCOMPARE(GetAt(Dir, "probe.ini"), QByteArray("; mine\n[PC]\nLeft=41\n"));
    }
    // Nothing lands in the working folder of the start either.
    QCOMPARE(QDir(FWork.path()).entryList({QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden), QStringList());
}

void TestExePath::perUserNames_data()
{
    QTest::addColumn<QByteArray>("folder");  // below the work folder
    QTest::addColumn<QString>("mirrored");   // as it shows in the per-user copy's path

    QTest::newRow("UTF-8") << QByteArray("電腦 室") << "電腦 室";
    QTest::newRow("Latin-1 é") << QByteArray("caf\xe9") << "caf%E9";
    QTest::newRow("Latin-1 è") << QByteArray("caf\xe8") << "caf%E8";
    // A name that only looks like an escaped one stays apart from it.
    QTest::newRow("percent sign") << QByteArray("caf%E9") << "caf%25E9";
}

// Each folder has a per-user copy of its own: no two real paths share one.
void TestExePath::perUserNames()
{
    QFETCH(QByteArray, folder);
    QFETCH(QString, mirrored);

    const int Dir = MakeFolder(QFile::encodeName(FWork.path()), {"names", folder});
    QVERIFY(Dir >= 0);
    const auto Close = qScopeGuard([Dir] { ::close(Dir); });
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FWork.filePath(QStringLiteral("config"))));
    const auto Unset = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    const QString Expected = FWork.filePath(QStringLiteral("config/")) + QCoreApplication::applicationName() + FWork.path()
        + QStringLiteral("/names/") + mirrored + QStringLiteral("/labmap.ini");

    // Through a held folder, as the program names it, and by its path
    // where a QString can carry that.
    QCOMPARE(PerUserFileName(QStringLiteral("/proc/self/fd/%1/labmap.ini").arg(Dir)), Expected);
    if (QFile::encodeName(QFile::decodeName(folder)) == folder)
        QCOMPARE(PerUserFileName(FWork.filePath(QStringLiteral("names/")) + QString::fromUtf8(folder) + QStringLiteral("/labmap.ini")),
                 Expected);
}

// Copies the real program and its bitmap into the folder and starts it
// there; empty when it started.
QString TestExePath::StartIn(const QList<QByteArray>& Components)
{
    const int Dir = MakeFolder(QFile::encodeName(FWork.path()), Components);
    if (Dir < 0)
        return QStringLiteral("cannot make the folder: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    const bool Copied = PutAt(Dir, "labmap", ReadFile(QStringLiteral(LABMAP_EXE)), 0755)
        && PutAt(Dir, "AddPc.bmp", ReadFile(QStringLiteral(LABMAP_SOURCE_DIR "/resources/AddPc.bmp")), 0644);
    ::close(Dir);
    if (!Copied)
        return QStringLiteral("cannot copy the program");
    QByteArrayList Hex;
    for (const QByteArray& C : Components)
        Hex << C.toHex();
    QProcessEnvironment Env = FX.ProgramEnvironment(FWork.filePath(QStringLiteral("runtime")));
    Env.insert(QLatin1String(LaunchIn), QString::fromLatin1(Hex.join('/')));
    return FX.StartProgram(QCoreApplication::applicationFilePath(), {}, Env, FWork.path());
}

void TestExePath::programInFolderNotUtf8()
{
    QVERIFY2(FDisplayError.isEmpty(), qPrintable(FDisplayError));
    const QList<QByteArray> Folder{"program", "caf\xe9"};
    const int Dir = MakeFolder(QFile::encodeName(FWork.path()), Folder);
    QVERIFY(Dir >= 0);
    const auto Close = qScopeGuard([Dir] { ::close(Dir); });
    QVERIFY(PutAt(Dir, "labmap.ini", "; the lab's\n[PC]\nLeft=11\nTop=22\nWidth=33\nHeight=44\n[Other]\nKey=kept\n", 0644));

    const QString Started = StartIn(Folder);
    QVERIFY2(Started.isEmpty(), qPrintable(Started));
    const QString Window = FX.WaitForWindow(QStringLiteral("Form1"));
    QVERIFY2(!Window.isEmpty(), "no visible window titled Form1");
    TShots Shots(FX, FWork.filePath(QStringLiteral("shots")));
    Shots.SetArea(QRect(FX.Geometry(Window).topLeft(), ClientSize));
    const auto Click = [&](int Button) {
        const QPoint At = ButtonRect(Button).center();
        return FX.Click(Window, At);
    };

    // Add finds the bitmap beside the program.
    QVERIFY(Click(0));
    const QString Error = FX.AnswerDialogs(AddAnswers(QStringLiteral("PC1"), {100, 50}));
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
    const QImage Bitmap = QImage(QStringLiteral(LABMAP_SOURCE_DIR "/resources/AddPc.bmp")).convertToFormat(QImage::Format_RGB32);
    const QRect Icon(QPoint(100, 50), IconSize);
    const auto Shown = [&](const QImage& I) { return SamePixels(I.copy(Icon), Bitmap); };
    QVERIFY2(Shown(Shots.WaitFor(QStringLiteral("added"), Shown)), qPrintable(Shots.Last()));

    // Load reads the file beside the program, Save writes it back there.
    QVERIFY(Click(4));
    QVERIFY(Click(3));
    QVERIFY(Click(5));
    const QString Exit = FX.WaitForCleanExit();
    QVERIFY2(Exit.isEmpty(), qPrintable(Exit));

    const QString Ini = QStringLiteral("/proc/self/fd/%1/labmap.ini").arg(Dir);
    const TIniFile Saved(Ini);
    const QList<std::pair<const char*, int>> Expected{{"Left", 11}, {"Top", 22}, {"Width", 33}, {"Height", 44},
                                                      {"OffsetX", -11}, {"OffsetY", -22}, {"OldLeft", 0}, {"OldTop", 0}};
    for (const auto& [Key, Value] : Expected)
        QCOMPARE(Saved.ReadString(QStringLiteral("PC"), QLatin1String(Key), QStringLiteral("<none>")), QString::number(Value));
    QCOMPARE(Saved.ReadString(QStringLiteral("Other"), QStringLiteral("Key"), QString()), QStringLiteral("kept"));
    QVERIFY(GetAt(Dir, "labmap.ini").startsWith("; the lab's\n"));
    QCOMPARE(QDir(FWork.path()).entryList({QStringLiteral("*.ini"), QStringLiteral("*.bmp")}, QDir::Files | QDir::Hidden), QStringList());
}

void TestExePath::programOnTooLongPath()
{
    QVERIFY2(FDisplayError.isEmpty(), qPrintable(FDisplayError));
    QList<QByteArray> Folder{"long"};
    Folder += DeepComponents();
    const QString Started = StartIn(Folder);
    QVERIFY2(Started.isEmpty(), qPrintable(Started));

    // An error box titled after the program, and no window: it ends once
    // the box is closed, by itself and without a crash.
    const QString Error = FX.AnswerDialog(QStringLiteral("labmap"), std::nullopt, QStringLiteral("Return"));
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
    const QString Exit = FX.WaitForCleanExit();
    QVERIFY2(Exit.isEmpty(), qPrintable(Exit));
    QCOMPARE(QDir(FWork.path()).entryList({QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden), QStringList());
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet(LaunchIn))
        return Launch(qgetenv(LaunchIn));
    if (qEnvironmentVariableIsSet(ChildMode)) {
        QCoreApplication App(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("labmap"));
        return LocateChild();
    }
    QCoreApplication App(argc, argv);
    TestExePath Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_exepath.moc"
