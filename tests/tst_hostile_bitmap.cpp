// Hostile files in place of AddPc.bmp, through the real Add button: each
// gives one clear error naming the path and creates nothing, and the very
// next Add under the same name works once a good bitmap is back. How long
// and how much memory each costs is measured by bench_hostile.

#include "MapDriver.h"

#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The headers of an uncompressed bitmap of the given size, and Pixels
// bytes of its pixel data.
QByteArray ForgedBitmap(qint32 Width, qint32 Height, int Pixels)
{
    // Builds the 14-byte file header and the 40-byte info header of the BMP format, all fields
    // little-endian. The pixel bytes that follow are filler and need not match the claimed size,
    // so a header can claim far more pixels than the file holds.
    QByteArray B(54, '\0');
    auto Put32 = [&](int At, quint32 V) { qToLittleEndian<quint32>(V, B.data() + At); };
    auto Put16 = [&](int At, quint16 V) { qToLittleEndian<quint16>(V, B.data() + At); };
    B[0] = 'B';
    B[1] = 'M';
    // Field offsets follow the BMP format: 2 is the file size (54 + Pixels, which matches the
    // bytes actually written), 10 is the pixel data offset right after the headers, 14 is the info
    // header size, 18 and 22 are width and height, 26 is the plane count and 28 is bits per pixel.
    Put32(2, 54 + Pixels);
    Put32(10, 54);
    Put32(14, 40);
    Put32(18, quint32(Width));
    Put32(22, quint32(Height));
    Put16(26, 1);
    Put16(28, 24);
    // The filler's content does not matter to any row that uses it, since each expects an error
    // from the header or from the file's length.
    return B + QByteArray(Pixels, '\x40');
}

// Reads the bitmap kept with the sources on each call. It restores a good AddPc.bmp after each
// hostile row and is the file put under the first name in nameInOtherCase.
QByteArray GoodBitmap()
{
    return ReadBytes(QStringLiteral(LABMAP_SOURCE_DIR "/resources/AddPc.bmp"));
}

bool MakeSocket(const QString& Path)
{
    const QByteArray Native = QFile::encodeName(Path);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, which the zero-initialised Address supplies. A
    // path of exactly its size is therefore refused, and the row fails instead of binding a
    // shortened path.
    if (size_t(Native.size()) >= sizeof Address.sun_path)
        return false;
    std::memcpy(Address.sun_path, Native.constData(), size_t(Native.size()));
    const int Socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding creates the socket file at Path. Closing the descriptor right after leaves that file
    // in place, which is all the row needs.
    const bool Bound = Socket >= 0 && ::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
    if (Socket >= 0)
        ::close(Socket);
    return Bound;
}

// Puts the hostile thing named Kind at Path.
bool MakeHostile(const QString& Kind, const QString& Path)
{
    // Returns whether the thing was made, so a setup failure shows up as a failed QVERIFY2 naming
    // the kind rather than as a wrong error message.
    const QByteArray Native = QFile::encodeName(Path);
    if (Kind == "pipe")
        return ::mkfifo(Native.constData(), 0600) == 0;
    if (Kind == "folder")
        return QDir().mkdir(Path);
    if (Kind == "socket")
        return MakeSocket(Path);
    if (Kind.startsWith("link:"))
        return QFile::link(Kind.mid(5), Path);
    if (Kind == "sparse 1 GiB" || Kind == "sparse 64 MiB + 1") {
        QFile F(Path);
        // 1 GiB is 1 << 30. The other is 64 << 20 = 67108864 bytes plus 1, one byte over the limit
        // named in the error. resize extends the empty file without writing data, so on file
        // systems with sparse files neither takes that space on disk.
        const qint64 Size = Kind == "sparse 1 GiB" ? qint64(1) << 30 : (qint64(64) << 20) + 1;
        return F.open(QIODevice::WriteOnly) && F.resize(Size);
    }
    if (Kind == "60000 x 60000")
        return WriteBytes(Path, ForgedBitmap(60000, 60000, 64));
    if (Kind == "4097 x 4096")
        return WriteBytes(Path, ForgedBitmap(4097, -4096, 64));
    if (Kind == "4096 x 4096 cut short")
        return WriteBytes(Path, ForgedBitmap(4096, 4096, 64));
    if (Kind == "cut short")
        return WriteBytes(Path, GoodBitmap().left(GoodBitmap().size() - 1));
    if (Kind == "png")
        return QFile::copy(QStringLiteral(LABMAP_SOURCE_DIR "/resources/labmap.png"), Path);
    if (Kind == "text")
        return WriteBytes(Path, "a note: the icon goes here\n");
    if (Kind == "text after BM")
        return WriteBytes(Path, "BMP? No, a note: the icon goes here, 32 x 32 pixels in 24-bit colour.\n");
    if (Kind == "empty")
        return WriteBytes(Path, QByteArray());
    // Unknown kinds fail the setup, so a misspelt kind in a data row cannot pass unnoticed.
    return false;
}

}  // namespace

class TestHostileBitmap : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void hostileBitmap_data();
    void hostileBitmap();
    void nameInOtherCase_data();
    void nameInOtherCase();
};

void TestHostileBitmap::init()
{
    // Each row must start with no form left over from the one before and no drag in progress.
    QCOMPARE(Form1, nullptr);
    QCOMPARE(Dragging, false);
}

void TestHostileBitmap::hostileBitmap_data()
{
    QTest::addColumn<QString>("folder");  // the program folder's parent, under a temporary one
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");  // shown with a full stop added

    // An empty folder name puts the program folder directly in the temporary one.
    const QString Plain;
    // arg("%1", ...) fills %2 here and leaves %1 in place, to be filled with the bitmap's path
    // when the row runs.
    const QString NotRegular = QStringLiteral("Cannot open file %1: it is %2, not a regular file");
    const QString TooLarge = QStringLiteral("Cannot load picture %1: the file is larger than 64 MiB");
    const QString TooManyPixels = QStringLiteral("Cannot load picture %1: the bitmap is %2 pixels, more than the 4096 x 4096 a picture may have");
    const QString NotBitmap = QStringLiteral("Cannot load picture %1: not a valid bitmap");
    const QString CutShort = QStringLiteral("Cannot load picture %1: the file is cut short");

    QTest::newRow("named pipe") << Plain << "pipe" << NotRegular.arg("%1", "a named pipe");
    QTest::newRow("folder") << Plain << "folder" << "Cannot open file %1: it is a folder";
    QTest::newRow("socket") << Plain << "socket" << NotRegular.arg("%1", "a socket");
    QTest::newRow("link to /dev/zero") << Plain << "link:/dev/zero" << NotRegular.arg("%1", "a character device");
    QTest::newRow("link to /dev/urandom") << Plain << "link:/dev/urandom" << NotRegular.arg("%1", "a character device");
    // A dangling link is reported with the system's error text rather than a file kind.
    QTest::newRow("link to nowhere") << Plain << "link:/nonexistent/AddPc.bmp"
                                     << "Cannot open file %1: No such file or directory";
    QTest::newRow("1 GiB sparse file") << Plain << "sparse 1 GiB" << TooLarge;
    QTest::newRow("one byte over the size limit") << Plain << "sparse 64 MiB + 1" << TooLarge;
    QTest::newRow("header claiming 60000 x 60000") << Plain << "60000 x 60000" << TooManyPixels.arg("%1", "60000 x 60000");
    QTest::newRow("one column over the pixel limit") << Plain << "4097 x 4096" << TooManyPixels.arg("%1", "4097 x 4096");
    QTest::newRow("at the pixel limit, cut short") << Plain << "4096 x 4096 cut short" << CutShort;
    QTest::newRow("last byte missing") << Plain << "cut short" << CutShort;
    QTest::newRow("PNG named .bmp") << Plain << "png" << NotBitmap;
    QTest::newRow("text named .bmp") << Plain << "text" << NotBitmap;
    QTest::newRow("text starting with BM") << Plain << "text after BM" << NotBitmap;
    QTest::newRow("empty file") << Plain << "empty" << NotBitmap;
    // Folder names are the user's text as much as the answers typed.
    QTest::newRow("pipe in a folder with a right-to-left override")
        << QString(QChar(0x202E)) + "pmb.exe" << "pipe" << NotRegular.arg("%1", "a named pipe");
    QTest::newRow("pipe in a folder with a line break") << "lab\nroom" << "pipe" << NotRegular.arg("%1", "a named pipe");
}

void TestHostileBitmap::hostileBitmap()
{
    QFETCH(QString, folder);
    QFETCH(QString, kind);
    QFETCH(QString, error);

    QTemporaryDir Base;
    QVERIFY(Base.isValid());
    // The parent may be a nested folder whose name holds odd characters; mkpath creates it first.
    const QString Parent = folder.isEmpty() ? Base.path() : Base.filePath(folder);
    QVERIFY(QDir().mkpath(Parent));
    TMapFolder Folder(Parent);
    QVERIFY(Folder.IsValid());
    const QString Bitmap = Folder.Path(QStringLiteral("AddPc.bmp"));
    // The remove must succeed, which shows TMapFolder put a real AddPc.bmp there for the hostile
    // thing to replace.
    QVERIFY(QFile::remove(Bitmap));
    QVERIFY2(MakeHostile(kind, Bitmap), qPrintable(kind));

    TDialogScope Scope;
    TMapWindow Map;
    TFakeDialogs& Dialogs = Scope.Dialogs;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    // A snapshot of the map before Add, to show afterwards that the failing Add created nothing.
    const QStringList Before = MapState();

    Dialogs.Answers = {QStringLiteral("PC1"), QStringLiteral("100"), QStringLiteral("50")};
    Map.Click(Form1->Button1);

    // All three answers are asked for before the bitmap is read, and exactly one error is shown.
    QCOMPARE(Dialogs.Asked.size(), 3);
    QCOMPARE(Dialogs.Errors.size(), 1);
    const QString Message = Dialogs.Errors[0];
    // The message carries the path as PathForMessage renders it, plus the full stop the dialog
    // adds. It must contain nothing HasHiddenCharacters flags, which matters for the rows whose
    // folder name holds a right-to-left override or a line break.
    QCOMPARE(Message, error.arg(PathForMessage(Bitmap)) + '.');
    QVERIFY2(!HasHiddenCharacters(Message), qPrintable(Message));
    QCOMPARE(MapState(), Before);

    // The same name works at once with a good bitmap.
    QVERIFY(QFileInfo(Bitmap).isDir() ? QDir(Bitmap).removeRecursively() : QFile::remove(Bitmap));
    QVERIFY(WriteBytes(Bitmap, GoodBitmap()));
    Dialogs.Answers = {QStringLiteral("PC1"), QStringLiteral("100"), QStringLiteral("50")};
    Map.Click(Form1->Button1);
    // Still only the error from the first Add: the retry under the same name raises none.
    QCOMPARE(Dialogs.Errors.size(), 1);
    auto* Icon = dynamic_cast<TImage*>(ControlNamed(QStringLiteral("PC1")));
    QVERIFY(Icon);
    // The icon sits at the answered position 100, 50 with the 32 x 32 size of the good bitmap.
    QCOMPARE(Icon->BoundsRect(), QRect(100, 50, 32, 32));
    auto* Picture = dynamic_cast<const TBitmap*>(Icon->Picture()->Graphic());
    QVERIFY(Picture);
    // Both images are brought to one format so that only their pixels are compared.
    QCOMPARE(Picture->Image().convertToFormat(QImage::Format_RGB32),
             QImage(QStringLiteral(LABMAP_SOURCE_DIR "/resources/AddPc.bmp")).convertToFormat(QImage::Format_RGB32));
}

void TestHostileBitmap::nameInOtherCase_data()
{
    QTest::addColumn<QStringList>("names");  // the bitmaps in the program folder
    QTest::addColumn<QString>("error");      // empty: the icon is the first bitmap's

    QTest::newRow("exact name") << QStringList{"AddPc.bmp"} << "";
    QTest::newRow("carried over in capitals") << QStringList{"ADDPC.BMP"} << "";
    QTest::newRow("in small letters") << QStringList{"addpc.bmp"} << "";
    QTest::newRow("exact name wins") << QStringList{"AddPc.bmp", "ADDPC.BMP"} << "";
    // With two other-case matches and no exact one, no file is picked, and the message lists both
    // names.
    QTest::newRow("two in other case")
        << QStringList{"ADDPC.BMP", "addpc.bmp"}
        << "Cannot open file %1: it is missing, and 2 files have its name in other case (ADDPC.BMP, addpc.bmp); "
           "rename the one to use";
    // The good bitmap here has another extension, so no name matches even when case is ignored.
    QTest::newRow("none") << QStringList{"AddPc.jpg"} << "Cannot open file %1: No such file or directory";
}

void TestHostileBitmap::nameInOtherCase()
{
    QFETCH(QStringList, names);
    QFETCH(QString, error);

    TMapFolder Folder(QString(), false);
    QVERIFY(Folder.IsValid());
    // Only the first is the real icon, so the one read is the one shown.
    QImage Red(32, 32, QImage::Format_RGB32);
    Red.fill(Qt::red);
    // Red.save writes a real BMP, so picking the wrong file would load without any error; only the
    // pixel comparison below would catch it.
    for (const QString& Name : names) {
        if (Name == names.front())
            QVERIFY(WriteBytes(Folder.Path(Name), GoodBitmap()));
        else
            QVERIFY(Red.save(Folder.Path(Name), "BMP"));
    }

    TDialogScope Scope;
    TMapWindow Map;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    Scope.Dialogs.Answers = {QStringLiteral("PC1"), QStringLiteral("100"), QStringLiteral("50")};
    Map.Click(Form1->Button1);

    if (!error.isEmpty()) {
        // The message names AddPc.bmp in its exact case even though no file of that spelling
        // exists, and no control named PC1 is created.
        QCOMPARE(Scope.Dialogs.Errors, QStringList{error.arg(PathForMessage(Folder.Path("AddPc.bmp"))) + '.'});
        QCOMPARE(ControlNamed(QStringLiteral("PC1")), nullptr);
        return;
    }
    // Every row without an error expects the good bitmap's pixels, whatever case its file name
    // had.
    QCOMPARE(Scope.Dialogs.Errors, QStringList());
    auto* Icon = dynamic_cast<TImage*>(ControlNamed(QStringLiteral("PC1")));
    QVERIFY(Icon);
    auto* Picture = dynamic_cast<const TBitmap*>(Icon->Picture()->Graphic());
    QVERIFY(Picture);
    QCOMPARE(Picture->Image().convertToFormat(QImage::Format_RGB32),
             QImage(QStringLiteral(LABMAP_SOURCE_DIR "/resources/AddPc.bmp")).convertToFormat(QImage::Format_RGB32));
}

LABMAP_TEST_MAIN(TestHostileBitmap)
#include "tst_hostile_bitmap.moc"
