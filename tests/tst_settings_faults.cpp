// Faults in and around the settings file, met through the real window with
// real clicks on Load and Save: start-up and Load fall back to 0 where the
// file cannot be read; a Save that cannot be made shows one error naming the
// path and the reason, leaves the old file as it was and no temporary file
// beside it.
//
// Where neither the file nor its folder may be written, Save writes a
// per-user copy under the configuration folder instead; the fault cases
// make that place unwritable too, so that the error path stays in view.
//
// The tests run in a child with a small file system (for the full disk)
// mounted in a mount namespace of its own; permissions mean nothing to
// root, so a run started as root goes on as nobody.

#include "MapDriver.h"

#include "vcl/FileLocations.h"

#include <QCryptographicHash>
#include <QScopeGuard>

#include <optional>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray OldIni = "; the lab's own notes\r\n[PC]\r\nLeft=11\r\nTop=22\r\nWidth=33\r\nHeight=44\r\n"
                          "[Other]\r\nKey=kept\r\n";
const QRect OldBounds(11, 22, 33, 44);
const QRect NoBounds(0, 0, 0, 0);

QString TinyFs()
{
    return qEnvironmentVariable("LABMAP_TINY_FS");
}

// A read-only file system holding a settings file (OldIni).
QString ReadOnlyFs()
{
    return qEnvironmentVariable("LABMAP_READ_ONLY_FS");
}

// Size and digest, read in pieces: a file of hundreds of megabytes must not
// be loaded whole by the test either.
QByteArray Fingerprint(const QString& Path)
{
    // A device or a FIFO would be read for ever.
    if (!QFileInfo(Path).isFile())
        return QFileInfo::exists(Path) ? "<not a file>" : "<none>";
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        return "<unreadable>";
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    if (!Hash.addData(&F))
        return "<unreadable>";
    return QByteArray::number(F.size()) + ':' + Hash.result().toHex();
}

// Writes until the file system refuses: the next file written there finds
// no room at all.
bool FillUp(const QString& Path)
{
    const int Fd = ::open(QFile::encodeName(Path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (Fd < 0)
        return false;
    static const char Block[4096] = {};
    for (size_t Size = sizeof Block; Size > 0; Size /= 2) {
        while (::write(Fd, Block, Size) == ssize_t(Size)) {
        }
    }
    const bool Full = errno == ENOSPC;
    ::close(Fd);
    return Full;
}

qint64 PeakRssKiB()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss;
}

// The file size limit only around one action: it applies to every file the
// process writes.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t Bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit New = FOld;
        New.rlim_cur = Bytes;
        FSet = setrlimit(RLIMIT_FSIZE, &New) == 0;
    }
    ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &FOld); }
    bool IsSet() const { return FSet; }

private:
    rlimit FOld{};
    bool FSet = false;
};

QString SaveErrorPrefix(const QString& IniPath)
{
    return QStringLiteral("Cannot save settings to ") + QDir::toNativeSeparators(IniPath) + QStringLiteral(": ");
}

// One run of the program: the picture starts at Start, Load shows the
// frame there, the frame is moved to To and saved. Errors: those shown.
void LoadMoveSave(const QRect& Start, const QRect& To, QStringList& Errors)
{
    TDialogScope Scope;
    TMapWindow Map;
    QCOMPARE(Form1->Image1->BoundsRect(), Start);
    Map.Click(Form1->Button5);
    QCOMPARE(Frame()->BoundsRect(), Start);
    Frame()->SetBounds(To.left(), To.top(), To.width(), To.height());
    Map.Click(Form1->Button4);
    Errors = Scope.Dialogs.Errors;
}

}  // namespace

class TestSettingsFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void faultyFile_data();
    void faultyFile();
    void changedBetweenLoadAndSave_data();
    void changedBetweenLoadAndSave();
    void hostileContent_data();
    void hostileContent();
    void perUserCopy_data();
    void perUserCopy();

private:
    // The user's configuration folder ($XDG_CONFIG_HOME), unwritable unless
    // a test opens it.
    std::unique_ptr<QTemporaryDir> FConfig;
};

void TestSettingsFaults::initTestCase()
{
    qInfo("running as uid %u; small file system: %s", unsigned(geteuid()),
          TinyFs().isEmpty() ? "none" : qPrintable(TinyFs()));
}

void TestSettingsFaults::init()
{
    QCOMPARE(Form1, nullptr);
    QCOMPARE(Dragging, false);
    FConfig = std::make_unique<QTemporaryDir>();
    QVERIFY(FConfig->isValid());
    QVERIFY(QFile::setPermissions(FConfig->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig->path()));
}

void TestSettingsFaults::cleanup()
{
    qunsetenv("XDG_CONFIG_HOME");
    QFile::setPermissions(FConfig->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FConfig.reset();
}

void TestSettingsFaults::faultyFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("readable");  // start-up and Load see the old values
    QTest::addColumn<QString>("error");  // what the Save error says after the path; empty: Save works

    QTest::newRow("read-only folder") << "read-only folder" << true << "Permission denied";
    QTest::newRow("read-only file") << "read-only file" << true << "not writable";
    QTest::newRow("unreadable file") << "unreadable file" << false << "Permission denied";
    QTest::newRow("folder that cannot be searched") << "unsearchable folder" << false << "Permission denied";
    QTest::newRow("settings path is a folder") << "folder" << false << "the path is a folder";
    QTest::newRow("dangling link") << "dangling link" << false << "";
    QTest::newRow("dangling link into a missing folder") << "dangling link, no folder" << false << "No such file";
    QTest::newRow("link to a real file") << "link" << true << "";
    QTest::newRow("link loop") << "link loop" << false << "the link cannot be followed";
    QTest::newRow("link to a device") << "device" << false << "not a regular file";
    QTest::newRow("fifo") << "fifo" << false << "not a regular file";
    QTest::newRow("disk full") << "disk full" << true << "No space left on device";
    QTest::newRow("file size limit") << "file size limit" << true << "File too large";
    QTest::newRow("sparse file of 300 MB") << "sparse" << false << "the file is larger than 1 MiB";
    QTest::newRow("one line of 5 MB") << "long line" << false << "the file is larger than 1 MiB";
    QTest::newRow("Save would pass 1 MiB") << "almost full" << true << "the file would grow larger than 1 MiB";
    // Reading it takes time in proportion to its size, not per key.
    QTest::newRow("1 MiB of lines without '='") << "many lines" << true << "";
}

void TestSettingsFaults::faultyFile()
{
    QFETCH(QString, fault);
    QFETCH(bool, readable);
    QFETCH(QString, error);

    const bool NeedsUser = fault.startsWith("read-only") || fault.startsWith("unreadable") || fault.startsWith("unsearchable");
    if (NeedsUser && geteuid() == 0)
        QSKIP("permissions do not apply to root, and the switch to nobody failed");
    if (fault == "disk full" && TinyFs().isEmpty())
        QSKIP("no small file system could be mounted (needs root)");

    TMapFolder Folder(fault == "disk full" ? TinyFs() : QString(), false);
    QVERIFY(Folder.IsValid());
    const QString Ini = Folder.IniPath();
    QString Data = Ini;  // where the bytes live
    const QByteArray ManyLines = "[PC]\nLeft=11\nTop=22\nWidth=33\nHeight=44\nOffsetX=0\nOffsetY=0\nOldLeft=0\nOldTop=0\n";

    if (fault == "folder") {
        QVERIFY(QDir().mkdir(Ini));
        Data = Ini + QStringLiteral("/keep.txt");
        QVERIFY(WriteBytes(Data, "kept"));
    } else if (fault == "dangling link") {
        QVERIFY(QFile::link(QStringLiteral("elsewhere.ini"), Ini));
        Data = Folder.Path(QStringLiteral("elsewhere.ini"));
    } else if (fault == "dangling link, no folder") {
        QVERIFY(QFile::link(QStringLiteral("gone/labmap.ini"), Ini));
    } else if (fault == "link") {
        QVERIFY(QDir(Folder.Dir()).mkdir(QStringLiteral("real")));
        Data = Folder.Path(QStringLiteral("real/labmap.ini"));
        QVERIFY(WriteBytes(Data, OldIni));
        QVERIFY(QFile::link(QStringLiteral("real/labmap.ini"), Ini));
    } else if (fault == "link loop") {
        QVERIFY(QFile::link(QStringLiteral("loop.ini"), Ini));
        QVERIFY(QFile::link(QStringLiteral("labmap.ini"), Folder.Path(QStringLiteral("loop.ini"))));
    } else if (fault == "device") {
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), Ini));
    } else if (fault == "fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(Ini).constData(), 0600), 0);
    } else if (fault == "sparse") {
        QVERIFY(WriteBytes(Ini, OldIni));
        QVERIFY(QFile::resize(Ini, 300LL * 1024 * 1024));
    } else if (fault == "long line") {
        QVERIFY(WriteBytes(Ini, "[PC]\nLeft=" + QByteArray(5 * 1024 * 1024, '7')));
    } else if (fault == "almost full") {
        QVERIFY(WriteBytes(Ini, OldIni + ';' + QByteArray(TIniFile::MaxFileSize - OldIni.size() - 20, '-') + '\n'));
    } else if (fault == "many lines") {
        QByteArray Bytes = ManyLines;
        while (Bytes.size() < TIniFile::MaxFileSize - 100)
            Bytes += "a\n";
        QVERIFY(WriteBytes(Ini, Bytes));
    } else {
        QVERIFY(WriteBytes(Ini, OldIni));
    }

    const QString Filler = TinyFs() + QStringLiteral("/filler");
    if (fault == "disk full")
        QVERIFY(FillUp(Filler));
    const QStringList Before = Folder.Entries();
    const QByteArray Old = Fingerprint(Data);
    const qint64 RssBefore = PeakRssKiB();

    using P = QFileDevice;
    if (fault == "read-only folder")
        QVERIFY(QFile::setPermissions(Folder.Dir(), P::ReadOwner | P::ExeOwner));
    else if (fault == "unsearchable folder")
        QVERIFY(QFile::setPermissions(Folder.Dir(), P::ReadOwner | P::WriteOwner));
    else if (fault == "read-only file")
        QVERIFY(QFile::setPermissions(Ini, P::ReadOwner));
    else if (fault == "unreadable file")
        QVERIFY(QFile::setPermissions(Ini, P::WriteOwner));

    QStringList Errors;
    {
        TDialogScope Scope;
        TMapWindow Map;
        QCOMPARE(Form1->Image1->BoundsRect(), readable ? OldBounds : NoBounds);

        Map.Click(Form1->Button5);
        QCOMPARE(Frame()->BoundsRect(), readable ? OldBounds : NoBounds);
        QCOMPARE(Scope.Dialogs.Errors, QStringList());

        if (fault == "file size limit") {
            const TFileSizeLimit Limit(16);
            QVERIFY(Limit.IsSet());
            Map.Click(Form1->Button4);
        } else {
            Map.Click(Form1->Button4);
        }
        Errors = Scope.Dialogs.Errors;
        QCOMPARE(Frame()->BoundsRect(), readable ? OldBounds : NoBounds);
        QVERIFY(!Dragging);
    }

    QFile::setPermissions(Folder.Dir(), P::ReadOwner | P::WriteOwner | P::ExeOwner);
    if (QFileInfo(Ini).isFile() && !QFileInfo(Ini).isSymLink())
        QFile::setPermissions(Ini, P::ReadOwner | P::WriteOwner);
    if (fault == "disk full")
        QVERIFY(QFile::remove(Filler));

    // A file far over the limit is not read at all.
    if (fault == "sparse" || fault == "long line")
        QVERIFY2(PeakRssKiB() - RssBefore < 64 * 1024,
                 qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(PeakRssKiB() - RssBefore)));

    if (error.isEmpty()) {
        QCOMPARE(Errors, QStringList());
        QCOMPARE(SavedValues(Data), ExpectedSave(readable ? OldBounds : NoBounds));
        if (fault.contains("link"))
            QVERIFY(QFileInfo(Ini).isSymLink());
        if (readable && fault != "many lines")
            QCOMPARE(TIniFile(Data).ReadString("Other", "Key", QString()), QStringLiteral("kept"));
        QStringList Expected = Before;
        if (!Expected.contains(QFileInfo(Data).fileName()) && QFileInfo(Data).dir() == QDir(Folder.Dir()))
            Expected.append(QFileInfo(Data).fileName());
        Expected.sort();
        QCOMPARE(Folder.Entries(), Expected);
    } else {
        QCOMPARE(Errors.size(), 1);
        const QString Prefix = SaveErrorPrefix(Ini);
        QVERIFY2(Errors[0].startsWith(Prefix) && Errors[0].mid(Prefix.size()).contains(error), qPrintable(Errors[0]));
        QVERIFY2(!Errors[0].mid(Prefix.size()).contains(QDir::toNativeSeparators(Data)), qPrintable(Errors[0]));
        QCOMPARE(Fingerprint(Data), Old);
        QCOMPARE(Folder.Entries(), Before);
        if (fault == "folder")
            QCOMPARE(QDir(Ini).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
    }
}

void TestSettingsFaults::changedBetweenLoadAndSave_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("error");  // empty: Save works

    QTest::newRow("deleted") << "deleted" << "";
    QTest::newRow("replaced by renaming another file over it") << "renamed over" << "";
    QTest::newRow("rewritten in place") << "rewritten" << "";
    QTest::newRow("replaced by a link to another file") << "link" << "";
    QTest::newRow("replaced by a folder") << "folder" << "the path is a folder";
    QTest::newRow("grown past 1 MiB") << "grown" << "the file is larger than 1 MiB";
    QTest::newRow("made read-only") << "read-only" << "not writable";
    QTest::newRow("made unreadable") << "unreadable" << "Permission denied";
}

void TestSettingsFaults::changedBetweenLoadAndSave()
{
    QFETCH(QString, change);
    QFETCH(QString, error);

    if ((change == "read-only" || change == "unreadable") && geteuid() == 0)
        QSKIP("permissions do not apply to root, and the switch to nobody failed");

    TMapFolder Folder(QString(), false);
    QVERIFY(Folder.IsValid());
    const QString Ini = Folder.IniPath();
    QVERIFY(WriteBytes(Ini, OldIni));
    // What the other program leaves: its own notes and keys must survive a
    // Save that follows.
    const QByteArray Theirs = "; theirs\n[Other]\nKey=theirs\n[PC]\nLeft=99\nNote=x\n";
    QString Data = Ini;

    TDialogScope Scope;
    TMapWindow Map;
    Map.Click(Form1->Button5);
    QCOMPARE(Frame()->BoundsRect(), OldBounds);

    using P = QFileDevice;
    if (change == "deleted") {
        QVERIFY(QFile::remove(Ini));
    } else if (change == "renamed over") {
        QVERIFY(WriteBytes(Folder.Path(QStringLiteral("new.tmp")), Theirs));
        QCOMPARE(::rename(QFile::encodeName(Folder.Path(QStringLiteral("new.tmp"))).constData(),
                          QFile::encodeName(Ini).constData()), 0);
    } else if (change == "rewritten") {
        QVERIFY(WriteBytes(Ini, Theirs));
    } else if (change == "link") {
        Data = Folder.Path(QStringLiteral("other.ini"));
        QVERIFY(WriteBytes(Data, Theirs));
        QVERIFY(QFile::remove(Ini));
        QVERIFY(QFile::link(QStringLiteral("other.ini"), Ini));
    } else if (change == "folder") {
        QVERIFY(QFile::remove(Ini));
        QVERIFY(QDir().mkdir(Ini));
    } else if (change == "grown") {
        QVERIFY(WriteBytes(Ini, Theirs + QByteArray(TIniFile::MaxFileSize, ';')));
    } else {
        QVERIFY(WriteBytes(Ini, Theirs));
    }
    const QStringList Before = Folder.Entries();
    const QByteArray Old = Fingerprint(Data);
    if (change == "read-only")
        QVERIFY(QFile::setPermissions(Ini, P::ReadOwner));
    else if (change == "unreadable")
        QVERIFY(QFile::setPermissions(Ini, P::WriteOwner));

    Map.Click(Form1->Button4);
    if (QFileInfo(Ini).isFile())
        QFile::setPermissions(Ini, P::ReadOwner | P::WriteOwner);

    if (error.isEmpty()) {
        QCOMPARE(Scope.Dialogs.Errors, QStringList());
        QCOMPARE(SavedValues(Data), ExpectedSave(OldBounds));
        const TIniFile Saved(Data);
        if (change == "deleted") {
            QVERIFY(!Saved.SectionExists("Other"));
        } else {
            QCOMPARE(Saved.ReadString("Other", "Key", QString()), QStringLiteral("theirs"));
            QCOMPARE(Saved.ReadString("PC", "Note", QString()), QStringLiteral("x"));
            QVERIFY(ReadBytes(Data).startsWith("; theirs\n"));
        }
        if (change == "link")
            QVERIFY(QFileInfo(Ini).isSymLink());
        QStringList Expected = Before;
        if (!Expected.contains(QStringLiteral("labmap.ini")))
            Expected.append(QStringLiteral("labmap.ini"));
        Expected.sort();
        QCOMPARE(Folder.Entries(), Expected);
    } else {
        QCOMPARE(Scope.Dialogs.Errors.size(), 1);
        const QString Prefix = SaveErrorPrefix(Ini);
        const QString Message = Scope.Dialogs.Errors[0];
        QVERIFY2(Message.startsWith(Prefix) && Message.mid(Prefix.size()).contains(error), qPrintable(Message));
        if (change == "folder")
            QVERIFY(QFileInfo(Ini).isDir());
        else
            QCOMPARE(Fingerprint(Data), Old);
        QCOMPARE(Folder.Entries(), Before);
    }
}

void TestSettingsFaults::hostileContent_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("extreme numbers")
        << QByteArray("[PC]\nLeft=2147483647\nTop=-2147483648\nWidth=-5\nHeight=$7FFFFFFF\n");
    static const char Nul[] = "[P\0C]\nLeft=5\n[PC]\nLe\0ft=6\nTop=7\n";
    QTest::newRow("NUL bytes in names") << QByteArray(Nul, sizeof Nul - 1);
    QByteArray Garbage;
    quint32 State = 12345;
    for (int I = 0; I < 200000; ++I) {
        State = State * 1103515245u + 12345u;
        const char Alphabet[] = "[]=;\r\n \t\"'$0x9-PCLeftTop\xEF\xBB\xBF\xFF";
        Garbage += (State >> 24) % 3 == 0 ? char(State >> 16) : Alphabet[(State >> 16) % (sizeof Alphabet - 1)];
    }
    QTest::newRow("200 kB of garbage") << Garbage;
}

// Whatever the file holds, start-up and Load take the same four numbers,
// and a Save writes all eight keys consistent with the frame.
void TestSettingsFaults::hostileContent()
{
    QFETCH(QByteArray, content);

    TMapFolder Folder(QString(), false);
    QVERIFY(Folder.IsValid());
    QVERIFY(WriteBytes(Folder.IniPath(), content));
    TDialogScope Scope;
    TMapWindow Map;
    const TImage* Picture = Form1->Image1;
    const QRect Image1 = Picture->BoundsRect();
    const QList<qint64> Read = {Picture->Left(), Picture->Top(), Picture->Width(), Picture->Height()};

    Map.Click(Form1->Button5);
    QCOMPARE(Frame()->BoundsRect(), Image1);
    QCOMPARE((QList<qint64>{Frame()->Left(), Frame()->Top(), Frame()->Width(), Frame()->Height()}), Read);
    Map.Click(Form1->Button4);

    QCOMPARE(Scope.Dialogs.Errors, QStringList());
    // Every value as read; the offsets are the true differences, even
    // beyond the int range.
    const QList<qint64> Expected = Read + QList<qint64>{0 - Read[0], 0 - Read[1], 0, 0};
    const TIniFile Saved(Folder.IniPath());
    QStringList Written, Wanted;
    for (int I = 0; I < Expected.size(); ++I) {
        Written << Saved.ReadString(QStringLiteral("PC"), SavedKeys()[I], QString());
        Wanted << QString::number(Expected[I]);
    }
    QCOMPARE(Written, Wanted);
    QCOMPARE(Folder.Entries(), QStringList{"labmap.ini"});
}

void TestSettingsFaults::perUserCopy_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("config");  // the configuration folder: "writable", "read-only", "missing"
    QTest::addColumn<QString>("error");   // what the Save error says after the path; empty: Save works

    QTest::newRow("read-only folder") << "read-only folder" << "writable" << "";
    QTest::newRow("read-only file") << "read-only file" << "writable" << "";
    QTest::newRow("read-only folder, copy made before") << "read-only folder, copy" << "writable" << "";
    // Once made, the copy is the file even where the shared one could be
    // written again.
    QTest::newRow("writable again, copy made before") << "copy" << "writable" << "";
    QTest::newRow("read-only file system") << "read-only file system" << "writable" << "";
    QTest::newRow("neither place writable") << "read-only folder" << "read-only" << "Permission denied";
    QTest::newRow("read-only file system, nor the other place")
        << "read-only file system" << "read-only" << "not writable";
    QTest::newRow("configuration folder cannot be made") << "read-only file" << "missing" << "not writable";
}

// Where the settings file cannot be written, Save writes this user's copy,
// which starts as the shared file and is what start-up, Load and Save use
// from then on; the shared file is never touched.
void TestSettingsFaults::perUserCopy()
{
    QFETCH(QString, fault);
    QFETCH(QString, config);
    QFETCH(QString, error);

    if (geteuid() == 0)
        QSKIP("permissions do not apply to root, and the switch to nobody failed");

    using P = QFileDevice;
    const QString Config = config == "missing" ? FConfig->filePath(QStringLiteral("config")) : FConfig->path();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config));
    if (config == "writable")
        QVERIFY(QFile::setPermissions(Config, P::ReadOwner | P::WriteOwner | P::ExeOwner));

    std::optional<TMapFolder> Made;
    QString Dir;
    const QString OldExeName = Application->ExeName();
    const auto Restore = qScopeGuard([&] { Application->SetExeName(OldExeName); });
    if (fault == "read-only file system") {
        if (ReadOnlyFs().isEmpty())
            QSKIP("no read-only file system could be mounted (needs root)");
        Dir = ReadOnlyFs();
        Application->SetExeName(Dir + QStringLiteral("/labmap"));
        QCOMPARE(ReadBytes(Dir + QStringLiteral("/labmap.ini")), OldIni);
    } else {
        Made.emplace(QString(), false);
        QVERIFY(Made->IsValid());
        Dir = Made->Dir();
        QVERIFY(WriteBytes(Made->IniPath(), OldIni));
    }
    const auto Entries = [&] { return QDir(Dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); };
    const QString Ini = Dir + QStringLiteral("/labmap.ini");
    // The shared file's full path below the folder named after the program.
    const QString Copy = Config + QLatin1Char('/') + QCoreApplication::applicationName() + Ini;
    QCOMPARE(PerUserFileName(Ini), Copy);

    const QRect CopyBounds(5, 6, 7, 8);
    const bool CopyBefore = fault.endsWith("copy");
    if (CopyBefore) {
        QVERIFY(QDir().mkpath(QFileInfo(Copy).path()));
        QVERIFY(WriteBytes(Copy, "; mine\n[PC]\nLeft=5\nTop=6\nWidth=7\nHeight=8\n"));
    }
    if (fault.startsWith("read-only folder"))
        QVERIFY(QFile::setPermissions(Dir, P::ReadOwner | P::ExeOwner));
    else if (fault == "read-only file")
        QVERIFY(QFile::setPermissions(Ini, P::ReadOwner));
    const QStringList Before = Entries();
    const QByteArray Shared = Fingerprint(Ini);
    const QRect Start = CopyBefore ? CopyBounds : OldBounds;

    const QRect Moved(40, 30, 20, 10);
    QStringList Errors;
    LoadMoveSave(Start, Moved, Errors);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(Fingerprint(Ini), Shared);
    QCOMPARE(Entries(), Before);

    if (!error.isEmpty()) {
        QCOMPARE(Errors.size(), 1);
        const QString Prefix = SaveErrorPrefix(Ini);
        QVERIFY2(Errors[0].startsWith(Prefix) && Errors[0].mid(Prefix.size()).contains(error), qPrintable(Errors[0]));
        QVERIFY(!QFileInfo::exists(Copy));
        QCOMPARE(QDir(FConfig->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        return;
    }

    QCOMPARE(Errors, QStringList());
    QCOMPARE(SavedValues(Copy), ExpectedSave(Moved));
    // What an administrator put in the shared file is kept in the copy.
    if (!CopyBefore) {
        QVERIFY(ReadBytes(Copy).startsWith("; the lab's own notes\r\n[PC]\r\n"));
        QCOMPARE(TIniFile(Copy).ReadString("Other", "Key", QString()), QStringLiteral("kept"));
    } else {
        QVERIFY(ReadBytes(Copy).startsWith("; mine\n"));
    }
    QCOMPARE(QDir(QFileInfo(Copy).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"labmap.ini"});

    // The next run starts from the copy, loads it and saves to it again.
    const QRect MovedAgain(50, 60, 70, 80);
    LoadMoveSave(Moved, MovedAgain, Errors);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(Errors, QStringList());
    QCOMPARE(SavedValues(Copy), ExpectedSave(MovedAgain));
    QCOMPARE(Fingerprint(Ini), Shared);
    QCOMPARE(Entries(), Before);
}

int main(int argc, char* argv[])
{
    // A write past the file size limit must fail, not end the process.
    signal(SIGXFSZ, SIG_IGN);
    if (!qEnvironmentVariableIsSet("LABMAP_FAULTS_AS_ROOT")) {
        char MountPoint[] = "/tmp/labmap-tinyfs-XXXXXX";
        char ReadOnlyPoint[] = "/tmp/labmap-rofs-XXXXXX";
        if (!mkdtemp(MountPoint) || !mkdtemp(ReadOnlyPoint)) {
            perror("labmap: cannot make a mount point");
            return 1;
        }
        // Owned by whoever runs the tests: nobody when started as root.
        const QByteArray Owner = geteuid() == 0 ? QByteArray(",uid=65534,gid=65534") : QByteArray();
        const int Status = RunUnprivileged([&] {
            if (mount("tmpfs", MountPoint, "tmpfs", MS_NOSUID | MS_NODEV, ("size=256k,mode=0700" + Owner).constData()) == 0)
                setenv("LABMAP_TINY_FS", MountPoint, 1);
            else
                perror("labmap: no small file system for the disk-full case");
            // Writable by its user: only the file system refuses the write.
            const QByteArray RoIni = QByteArray(ReadOnlyPoint) + "/labmap.ini";
            if (mount("tmpfs", ReadOnlyPoint, "tmpfs", MS_NOSUID | MS_NODEV, ("size=64k,mode=0755" + Owner).constData()) == 0
                && WriteBytes(QString::fromLocal8Bit(RoIni), OldIni)
                && (Owner.isEmpty() || chown(RoIni.constData(), 65534, 65534) == 0)
                && mount(nullptr, ReadOnlyPoint, nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0)
                setenv("LABMAP_READ_ONLY_FS", ReadOnlyPoint, 1);
            else
                perror("labmap: no read-only file system");
        });
        if (Status >= 0) {
            rmdir(MountPoint);
            rmdir(ReadOnlyPoint);
            return Status;
        }
    }
    QApplication QtApp(argc, argv);
    TApplication App(argc, argv);
    TestSettingsFaults Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_settings_faults.moc"
