// The program as installed: `cmake --install` into a prefix and the Debian
// package that CPack makes from this build, unpacked with dpkg-deb. Both
// trees hold the program with its bitmap, a link on the PATH, the launcher
// and the icons; the unpacked program, started through its link by an
// unprivileged user, shows its window, finds its bitmap, and, as it cannot
// save beside itself, saves to a per-user copy under the user's
// configuration folder that it uses from then on.

#include "XSession.h"

#include <QRegularExpression>

#include <unistd.h>

using namespace XTest;

namespace {

// The unprivileged user the installed program runs as when the test is
// root, as a package's users are not.
constexpr uid_t Nobody = 65534;

const QString CmakeTree = QStringLiteral("cmake --install");
const QString PackageTree = QStringLiteral("Debian package");

QByteArray ReadAll(const QString& Path)
{
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

QString RawLinkTarget(const QString& Path)
{
    char Buffer[4096];
    const ssize_t N = ::readlink(QFile::encodeName(Path).constData(), Buffer, sizeof Buffer);
    return N < 0 ? QString() : QFile::decodeName(QByteArray(Buffer, int(N)));
}

// The keys of a .desktop file's main group.
QMap<QString, QString> DesktopEntry(const QString& Path)
{
    QMap<QString, QString> Keys;
    bool InEntry = false;
    for (const QString& Raw : QString::fromUtf8(ReadAll(Path)).split(QLatin1Char('\n'))) {
        const QString Line = Raw.trimmed();
        if (Line.startsWith(QLatin1Char('[')))
            InEntry = Line == QLatin1String("[Desktop Entry]");
        else if (InEntry && Line.contains(QLatin1Char('=')) && !Line.startsWith(QLatin1Char('#')))
            Keys.insert(Line.section(QLatin1Char('='), 0, 0).trimmed(), Line.section(QLatin1Char('='), 1).trimmed());
    }
    return Keys;
}

// True when an installed package here satisfies one "name (op version)".
bool Satisfied(const QString& Dependency, QString& Why)
{
    static const QRegularExpression Form(QStringLiteral(R"(^\s*([a-z0-9][a-z0-9+.-]*)(?::\w+)?\s*(?:\(\s*(<<|<=|=|>=|>>)\s*([^)\s]+)\s*\))?\s*$)"));
    const QRegularExpressionMatch M = Form.match(Dependency);
    if (!M.hasMatch()) {
        Why = QStringLiteral("'%1' is not a dependency").arg(Dependency);
        return false;
    }
    const TToolResult Installed = RunTool(QStringLiteral("dpkg-query"),
                                          {QStringLiteral("-W"), QStringLiteral("-f"), QStringLiteral("${Status}|${Version}"), M.captured(1)});
    const QStringList Parts = Installed.Out.split(QLatin1Char('|'));
    if (!Installed.Ok() || Parts.size() != 2 || !Parts[0].endsWith(QLatin1String("install ok installed"))) {
        Why = QStringLiteral("%1 is not installed").arg(M.captured(1));
        return false;
    }
    if (M.captured(2).isEmpty())
        return true;
    const QString Op = M.captured(2) == QLatin1String("=") ? QStringLiteral("eq") : M.captured(2);
    if (RunTool(QStringLiteral("dpkg"), {QStringLiteral("--compare-versions"), Parts[1], Op, M.captured(3)}).Ok())
        return true;
    Why = QStringLiteral("%1 %2 is installed, not %3 %4").arg(M.captured(1), Parts[1], M.captured(2), M.captured(3));
    return false;
}

}  // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void installedFiles_data();
    void installedFiles();
    void packageDependsOn_data();
    void packageDependsOn();
    void packageDependenciesInstalled();
    void packageFilesBelongToRoot();
    void desktopEntry_data();
    void desktopEntry();
    void installedProgramRuns();
    void renamedCopyKeepsWindowClass();

private:
    QString Tree(const QString& Name) const;
    QString Control(const QString& Field) const;
    QStringList AsUser(const QStringList& Command) const;

    QTemporaryDir FWork;
    QString FDeb;
    TXSession FX;
    QString FDisplayError;
    bool FRoot = ::geteuid() == 0;
};

QString TestInstall::Tree(const QString& Name) const
{
    return Name == PackageTree ? FWork.filePath(QStringLiteral("root/usr")) : FWork.filePath(QStringLiteral("prefix"));
}

QString TestInstall::Control(const QString& Field) const
{
    return RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), FDeb, Field}).Out;
}

// A command as the installed program's user: root hands it to nobody; any
// other user is unprivileged already.
QStringList TestInstall::AsUser(const QStringList& Command) const
{
    if (!FRoot)
        return Command;
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(Nobody), QStringLiteral("--regid=%1").arg(Nobody),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")}
           + Command;
}

void TestInstall::initTestCase()
{
    for (const char* Tool : {"dpkg-deb", "dpkg-query", "dpkg-shlibdeps", "desktop-file-validate", "setpriv"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(Tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(QLatin1String(Tool))));
    QVERIFY(FWork.isValid());
    // The unprivileged user must reach the unpacked tree.
    QVERIFY(QFile::setPermissions(FWork.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));

    const TToolResult Installed = RunTool(QStringLiteral(LABMAP_CMAKE),
                                          {QStringLiteral("--install"), QStringLiteral(LABMAP_BINARY_DIR), QStringLiteral("--prefix"),
                                           FWork.filePath(QStringLiteral("prefix"))},
                                          QProcessEnvironment::systemEnvironment(), 60000);
    QVERIFY2(Installed.Ok(), qPrintable(Installed.Out + Installed.Err));

    // Packaged from this build, into a folder of the test's own.
    const TPacked Packed = PackDeb(QStringLiteral(LABMAP_CPACK), QStringLiteral(LABMAP_BINARY_DIR), FWork.filePath(QStringLiteral("pkg")));
    QVERIFY2(Packed.Run.Ok(), qPrintable(Packed.Run.Out + Packed.Run.Err));
    const QStringList& Debs = Packed.Debs;
    const QString Arch = RunTool(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).Out;
    QCOMPARE(Debs, QStringList{QStringLiteral("labmap_" LABMAP_VERSION "_%1.deb").arg(Arch)});
    FDeb = FWork.filePath(QStringLiteral("pkg/") + Debs.first());

    const TToolResult Unpacked = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), FDeb, FWork.filePath(QStringLiteral("root"))});
    QVERIFY2(Unpacked.Ok(), qPrintable(Unpacked.Err));

    // Only the last test needs the display; the others run without it.
    FDisplayError = FX.Start(QSize(1024, 768), FWork.filePath(QStringLiteral("xvfb.log")));
}

void TestInstall::cleanup()
{
    if (QTest::currentTestFailed()) {
        FWork.setAutoRemove(false);
        qWarning("%s", qPrintable(QStringLiteral("the installed trees and screenshots are kept in %1").arg(FWork.path())));
    }
    const QByteArray Err = FX.StopProgram();
    if (QTest::currentTestFailed() && !Err.isEmpty())
        qWarning("%s", qPrintable(QStringLiteral("the program's stderr:\n%1").arg(QString::fromLocal8Bit(Err))));
    // Writable again, so that the temporary folder can be removed.
    if (!FRoot)
        QFile::setPermissions(FWork.filePath(QStringLiteral("root/usr/lib/labmap")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                  | QFile::ReadOther | QFile::ExeOther);
}

void TestInstall::installedFiles_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("source");  // the file it must equal; empty for the program and the link

    for (const QString& T : {CmakeTree, PackageTree}) {
        QTest::addRow("%s: program", qPrintable(T)) << T << "lib/labmap/labmap" << "";
        QTest::addRow("%s: bitmap beside it", qPrintable(T)) << T << "lib/labmap/AddPc.bmp" << "resources/AddPc.bmp";
        QTest::addRow("%s: link on the PATH", qPrintable(T)) << T << "bin/labmap" << "";
        QTest::addRow("%s: launcher", qPrintable(T)) << T << "share/applications/labmap.desktop" << "resources/labmap.desktop";
        QTest::addRow("%s: small icon", qPrintable(T)) << T << "share/icons/hicolor/32x32/apps/labmap.png" << "resources/labmap.png";
        QTest::addRow("%s: large icon", qPrintable(T)) << T << "share/icons/hicolor/256x256/apps/labmap.png" << "resources/labmap-256.png";
    }
}

void TestInstall::installedFiles()
{
    QFETCH(QString, tree);
    QFETCH(QString, path);
    QFETCH(QString, source);

    const QString Root = Tree(tree);
    const QString File = QDir(Root).filePath(path);
    const QFileInfo Info(File);
    const auto AllRead = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const auto AllExe = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

    if (path == QLatin1String("bin/labmap")) {
        // Relative, so that it points into the same tree wherever that is
        // unpacked; the program then resolves its real folder through it.
        QVERIFY2(Info.isSymLink(), qPrintable(File));
        const QString Target = RawLinkTarget(File);
        QVERIFY2(QDir::isRelativePath(Target), qPrintable(Target));
        QCOMPARE(Info.canonicalFilePath(), QFileInfo(QDir(Root).filePath(QStringLiteral("lib/labmap/labmap"))).canonicalFilePath());
    } else {
        QVERIFY2(Info.isFile() && !Info.isSymLink(), qPrintable(File));
        const auto Perms = Info.permissions();
        QVERIFY2((Perms & AllRead) == AllRead, "not readable by every user");
        if (source.isEmpty()) {
            QVERIFY2((Perms & AllExe) == AllExe, "not runnable by every user");
            QVERIFY(ReadAll(File).startsWith("\x7f" "ELF"));
        } else {
            QVERIFY2(!(Perms & AllExe), "a data file is marked executable");
            QVERIFY2(ReadAll(File) == ReadAll(QStringLiteral(LABMAP_SOURCE_DIR "/") + source), qPrintable(source));
        }
    }
    // Every user must be able to reach it.
    for (QDir D = Info.dir(); D.absolutePath().startsWith(Root); D.cdUp()) {
        const auto Perms = QFileInfo(D.absolutePath()).permissions();
        QVERIFY2((Perms & AllRead) == AllRead && (Perms & AllExe) == AllExe, qPrintable(D.absolutePath()));
        if (D.absolutePath() == Root)
            break;
    }
}

void TestInstall::packageDependsOn_data()
{
    QTest::addColumn<QString>("package");

    // Found by dpkg-shlibdeps from the program's libraries...
    QTest::newRow("Qt Widgets") << "libqt6widgets6";
    QTest::newRow("Qt GUI, with the JPEG reader") << "libqt6gui6";
    QTest::newRow("Qt Core") << "libqt6core6";
    // ...and loaded at run time, which no tool sees: without it the
    // program cannot open a window at all.
    QTest::newRow("Qt's X11 platform plugin") << "qt6-qpa-plugins";
}

void TestInstall::packageDependsOn()
{
    QFETCH(QString, package);

    const QString Depends = Control(QStringLiteral("Depends"));
    QVERIFY2(Depends.contains(QRegularExpression(QStringLiteral("(^|[,|]\\s*)%1(\\s|,|$)").arg(QRegularExpression::escape(package)))),
             qPrintable(Depends));
}

// Every dependency can be met on this very system, so the names and
// versions are real Debian ones.
void TestInstall::packageDependenciesInstalled()
{
    const QString Depends = Control(QStringLiteral("Depends"));
    QVERIFY(!Depends.isEmpty());
    for (const QString& Entry : Depends.split(QLatin1Char(','))) {
        QStringList Why;
        bool Met = false;
        for (const QString& Alternative : Entry.split(QLatin1Char('|'))) {
            QString Reason;
            if (Satisfied(Alternative, Reason)) {
                Met = true;
                break;
            }
            Why << Reason;
        }
        QVERIFY2(Met, qPrintable(Why.join(QStringLiteral("; "))));
    }
}

void TestInstall::packageFilesBelongToRoot()
{
    const TToolResult Listed = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), FDeb});
    QVERIFY2(Listed.Ok(), qPrintable(Listed.Err));
    const QStringList Lines = Listed.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!Lines.isEmpty());
    for (const QString& Line : Lines) {
        const QStringList Columns = Line.simplified().split(QLatin1Char(' '));
        QVERIFY2(Columns.size() >= 6 && Columns[1] == QLatin1String("root/root"), qPrintable(Line));
        QVERIFY2(Columns[5].startsWith(QLatin1String("./usr/")), qPrintable(Line));
    }
}

void TestInstall::desktopEntry_data()
{
    QTest::addColumn<QString>("tree");

    QTest::newRow("cmake --install") << CmakeTree;
    QTest::newRow("Debian package") << PackageTree;
}

void TestInstall::desktopEntry()
{
    QFETCH(QString, tree);

    const QDir Root(Tree(tree));
    const QString File = Root.filePath(QStringLiteral("share/applications/labmap.desktop"));
    const TToolResult Valid = RunTool(QStringLiteral("desktop-file-validate"), {File});
    QVERIFY2(Valid.Ok() && !Valid.Out.contains(QLatin1String("error:")), qPrintable(Valid.Out + Valid.Err));

    const QMap<QString, QString> Entry = DesktopEntry(File);
    QCOMPARE(Entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    // The launcher starts the installed link, found on the PATH.
    for (const char* Key : {"Exec", "TryExec"}) {
        const QString Command = Entry.value(QLatin1String(Key)).section(QLatin1Char(' '), 0, 0);
        QVERIFY2(!Command.isEmpty() && !Command.contains(QLatin1Char('/')), qPrintable(Command));
        QVERIFY2(QFileInfo(Root.filePath(QStringLiteral("bin/") + Command)).isExecutable(), qPrintable(Command));
    }
    // The icon it names is installed at both sizes, each its own size.
    const QString Icon = Entry.value(QStringLiteral("Icon"));
    QVERIFY(!Icon.isEmpty());
    for (int Size : {32, 256}) {
        const QImage Image(Root.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(Size).arg(Icon)));
        QCOMPARE(Image.size(), QSize(Size, Size));
    }
}

void TestInstall::installedProgramRuns()
{
    QVERIFY2(FDisplayError.isEmpty(), qPrintable(FDisplayError));
    const QDir Root(FWork.filePath(QStringLiteral("root")));
    const QString Folder = Root.filePath(QStringLiteral("usr/lib/labmap"));
    // What an administrator put beside the program.
    const QString Shared = QDir(Folder).filePath(QStringLiteral("labmap.ini"));
    const QByteArray AdminIni = "; set by the administrator\n[PC]\nLeft=11\nTop=22\nWidth=33\nHeight=44\n[Lab]\nRoom=101\n";
    {
        QFile F(Shared);
        QVERIFY(F.open(QIODevice::WriteOnly) && F.write(AdminIni) == AdminIni.size());
    }
    QVERIFY(QFile::setPermissions(Shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    if (!FRoot) {
        // Unpacked as this user: made read-only as the real install is.
        QVERIFY(QFile::setPermissions(Shared, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(Folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                                  | QFile::ReadOther | QFile::ExeOther));
    }
    const QStringList Probe = AsUser({QStringLiteral("test"), QStringLiteral("-w"), Folder});
    QCOMPARE(RunTool(Probe.first(), Probe.mid(1)).ExitCode, 1);

    // A home and a runtime folder of the user's own.
    for (const char* Name : {"home", "runtime"}) {
        const QString Path = FWork.filePath(QLatin1String(Name));
        QVERIFY(QDir().mkpath(Path));
        QVERIFY(QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (FRoot)
            QCOMPARE(::chown(QFile::encodeName(Path).constData(), Nobody, Nobody), 0);
    }
    QProcessEnvironment Env = FX.ProgramEnvironment(FWork.filePath(QStringLiteral("runtime")));
    Env.insert(QStringLiteral("HOME"), FWork.filePath(QStringLiteral("home")));
    Env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    // The shared file's full path, below the user's configuration folder.
    const QString Copy = FWork.filePath(QStringLiteral("home/.config/labmap")) + QFileInfo(Shared).canonicalFilePath();

    const auto Start = [&]() -> QString {
        // Started through the link on the PATH, from elsewhere.
        const QStringList Command = AsUser({Root.filePath(QStringLiteral("usr/bin/labmap"))});
        const QString Started = FX.StartProgram(Command.first(), Command.mid(1), Env, FWork.filePath(QStringLiteral("home")));
        if (!Started.isEmpty())
            return Started;
        return FX.WaitForWindow(QStringLiteral("Form1")).isEmpty() ? QStringLiteral("no visible window titled Form1") : QString();
    };
    QString Started = Start();
    QVERIFY2(Started.isEmpty(), qPrintable(Started));
    QString Window = FX.WaitForWindow(QStringLiteral("Form1"));
    TShots Shots(FX, FWork.filePath(QStringLiteral("shots")));
    Shots.SetArea(QRect(FX.Geometry(Window).topLeft(), ClientSize));

    // What a task bar matches with the launcher and shows for the window.
    const QString WmClass = FX.WindowClass(Window).value(1);
    QCOMPARE(WmClass, DesktopEntry(Root.filePath(QStringLiteral("usr/share/applications/labmap.desktop"))).value(QStringLiteral("StartupWMClass")));
    // The large icon follows the first frame, so it may take a moment.
    for (const QSize Size : {QSize(32, 32), QSize(256, 256)})
        QTRY_VERIFY2_WITH_TIMEOUT(FX.IconSizes(Window).contains(Size),
                                  qPrintable(QStringLiteral("no %1 x %2 icon").arg(Size.width()).arg(Size.height())), 10000);

    const auto Click = [&](int Button) { return FX.Click(Window, ButtonRect(Button).center()); };

    // Add finds the bitmap installed beside the program's real path.
    QVERIFY(Click(0));
    const QString Error = FX.AnswerDialogs(AddAnswers(QStringLiteral("PC1"), {100, 50}));
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
    const QImage Bitmap = QImage(QDir(Folder).filePath(QStringLiteral("AddPc.bmp"))).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(Bitmap.size(), IconSize);
    const QRect Icon(QPoint(100, 50), IconSize);
    const auto Shown = [&](const QImage& I) { return SamePixels(I.copy(Icon), Bitmap); };
    QVERIFY2(Shown(Shots.WaitFor(QStringLiteral("added"), Shown)), qPrintable(Shots.Last()));

    // The eight keys as Save writes them after a Load of Left, Top, Width
    // and Height, with the frame's first place at 0, 0.
    const auto Saved = [&](int Left) {
        const QByteArray Text = ReadAll(Copy);
        return Text.contains(QStringLiteral("Left=%1\nTop=22\nWidth=33\nHeight=44\n").arg(Left).toLatin1())
            && Text.contains(QStringLiteral("OffsetX=%1\nOffsetY=-22\nOldLeft=0\nOldTop=0\n").arg(-Left).toLatin1());
    };

    // Save cannot write beside the program: it writes the user's copy,
    // which starts as the shared file; the shared file stays as it was.
    QVERIFY(Click(4));
    QVERIFY(Click(3));
    QTRY_VERIFY2_WITH_TIMEOUT(Saved(11), ReadAll(Copy).constData(), 10000);
    QVERIFY(ReadAll(Copy).startsWith("; set by the administrator\n[PC]\n"));
    QVERIFY(ReadAll(Copy).contains("[Lab]\nRoom=101\n"));
    QCOMPARE(ReadAll(Shared), AdminIni);
    QCOMPARE(QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({"AddPc.bmp", "labmap", "labmap.ini"}));
    if (FRoot)
        QCOMPARE(QFileInfo(Copy).ownerId(), Nobody);
    QVERIFY(Click(5));
    QString Exit = FX.WaitForCleanExit();
    QVERIFY2(Exit.isEmpty(), qPrintable(Exit));

    // The next run loads the user's copy, not the shared file, and saves
    // to it again.
    {
        QByteArray Text = ReadAll(Copy);
        Text.replace("Left=11\n", "Left=77\n");
        QFile F(Copy);
        QVERIFY(F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Text) == Text.size());
    }
    Started = Start();
    QVERIFY2(Started.isEmpty(), qPrintable(Started));
    Window = FX.WaitForWindow(QStringLiteral("Form1"));
    QVERIFY(Click(4));
    QVERIFY(Click(3));
    QTRY_VERIFY2_WITH_TIMEOUT(Saved(77), ReadAll(Copy).constData(), 10000);
    QCOMPARE(ReadAll(Shared), AdminIni);
    QCOMPARE(QDir(QFileInfo(Copy).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"labmap.ini"});
    QCOMPARE(FX.Program()->state(), QProcess::Running);
    QVERIFY(Click(5));
    Exit = FX.WaitForCleanExit();
    QVERIFY2(Exit.isEmpty(), qPrintable(Exit));
}

// A copy renamed by its user is still the program its launcher names: the
// task bar groups it there and shows the program's icon.
void TestInstall::renamedCopyKeepsWindowClass()
{
    QVERIFY2(FDisplayError.isEmpty(), qPrintable(FDisplayError));
    const QDir Installed(FWork.filePath(QStringLiteral("prefix/lib/labmap")));
    const QDir Copy(FWork.filePath(QStringLiteral("copy")));
    QVERIFY(QDir().mkpath(Copy.path()));
    QVERIFY(QFile::copy(Installed.filePath(QStringLiteral("labmap")), Copy.filePath(QStringLiteral("classmap"))));
    QVERIFY(QFile::setPermissions(Copy.filePath(QStringLiteral("classmap")), QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(Copy.filePath(QStringLiteral("runtime"))));
    QVERIFY(QFile::setPermissions(Copy.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcessEnvironment Env = FX.ProgramEnvironment(Copy.filePath(QStringLiteral("runtime")));
    Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Copy.filePath(QStringLiteral("config")));
    const QString Started = FX.StartProgram(Copy.filePath(QStringLiteral("classmap")), {}, Env, Copy.path());
    QVERIFY2(Started.isEmpty(), qPrintable(Started));
    const QString Window = FX.WaitForWindow(QStringLiteral("Form1"));
    QVERIFY2(!Window.isEmpty(), "no visible window titled Form1");
    // Instance and class: the file's name, then the program's.
    QCOMPARE(FX.WindowClass(Window), QStringList({QStringLiteral("classmap"), QStringLiteral("labmap")}));
    QVERIFY(FX.IconSizes(Window).contains(QSize(32, 32)));

    // A folder of one's own keeps the settings beside the program, under
    // the copy's own name: a portable program.
    QVERIFY(FX.Click(Window, ButtonRect(3).center()));
    QTRY_VERIFY_WITH_TIMEOUT(ReadAll(Copy.filePath(QStringLiteral("classmap.ini"))).contains("OldTop=0"), 10000);
    QVERIFY(!QFileInfo::exists(Copy.filePath(QStringLiteral("config"))));

    QVERIFY(FX.Click(Window, ButtonRect(5).center()));
    const QString Exit = FX.WaitForCleanExit();
    QVERIFY2(Exit.isEmpty(), qPrintable(Exit));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
