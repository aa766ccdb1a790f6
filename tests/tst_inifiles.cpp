// Rows that take permissions away need a user they apply to: started as
// root, the suite runs as nobody.

#include "TestSupport.h"
#include "vcl/IniFiles.h"
#include "vcl/SysUtils.h"

#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The fallback passed to reads. readString takes a result equal to it to mean the key is absent
// and checks ValueExists against that.
const QString Default = QStringLiteral("<default>");

// Text as a UTF-16 file with its byte order mark, as some editors save it.
QByteArray Utf16(const QString& Text, bool BigEndian)
{
    // Writes the byte order mark first, then each UTF-16 code unit with its bytes in the chosen
    // order: 'A' (0x0041) becomes 00 41 big-endian and 41 00 little-endian. QString iterates code
    // units, so a character outside the Basic Multilingual Plane comes out as its two surrogates.
    QByteArray B = BigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar C : Text) {
        const char High = char(C.unicode() >> 8);
        const char Low = char(C.unicode() & 0xFF);
        B.append(BigEndian ? High : Low).append(BigEndian ? Low : High);
    }
    return B;
}

bool RunningAsRoot()
{
    // Checks the effective user ID, the one permission checks use. Root bypasses file mode bits,
    // so rows that take rights away are skipped under it.
    return geteuid() == 0;
}

} // namespace

class TestIniFiles : public QObject
{
    Q_OBJECT

private slots:
    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void unusableFileReadsAsEmpty_data();
    void unusableFileReadsAsEmpty();

    void newFileRoundTrip();
    void valueReadsBackAsWritten_data();
    void valueReadsBackAsWritten();
    void writeKeepsOtherBytes_data();
    void writeKeepsOtherBytes();
    void changesByOthersSurvive();
    void nothingPendingWritesNothing();
    void badNamesRefused_data();
    void badNamesRefused();

    void failedUpdateKeepsFile_data();
    void failedUpdateKeepsFile();
    void writesThroughSymlink_data();
    void writesThroughSymlink();
    void keepsPermissions();
};

void TestIniFiles::readString_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("[S]\nK=v\n") << "S" << "K" << "v";
    // Blanks and tabs are trimmed around section names, keys and values, while blanks inside the
    // value (v w) stay.
    QTest::newRow("blanks around everything")
        << QByteArray("  [ S ]  \n \t K \t= \t v w \t\n") << "S" << "K" << "v w";
    QTest::newRow("case-insensitive names") << QByteArray("[sEcTiOn]\nkEy=v\n") << "SECTION" << "key" << "v";
    QTest::newRow("non-ASCII case")
        << QByteArray("[\xC3\x84rger]\n\xC3\xBC=v\n") << QString::fromUtf8("\xC3\xA4RGER")
        << QString::fromUtf8("\xC3\x9C") << "v";
    QTest::newRow("utf-8 value") << QByteArray("[S]\nK=Gr\xC3\xB6\xC3\x9F" "e\n") << "S" << "K"
                                 << QString::fromUtf8("Gr\xC3\xB6\xC3\x9F" "e");
    QTest::newRow("double quotes keep inner blanks") << QByteArray("[S]\nK= \" v \" \n") << "S" << "K" << " v ";
    QTest::newRow("single quotes") << QByteArray("[S]\nK='v'\n") << "S" << "K" << "v";
    // Only one enclosing pair of quotes is stripped, so ""v"" reads as "v".
    QTest::newRow("one pair removed") << QByteArray("[S]\nK=\"\"v\"\"\n") << "S" << "K" << "\"v\"";
    // Quotes are stripped only when both ends hold the same quote character, and a single quote
    // character is not a pair.
    QTest::newRow("mismatched quotes kept") << QByteArray("[S]\nK=\"v'\n") << "S" << "K" << "\"v'";
    QTest::newRow("lone quote kept") << QByteArray("[S]\nK=\"\n") << "S" << "K" << "\"";
    QTest::newRow("inner quotes kept") << QByteArray("[S]\nK=a\"b\"\n") << "S" << "K" << "a\"b\"";
    QTest::newRow("empty value is not missing") << QByteArray("[S]\nK=\n") << "S" << "K" << "";
    QTest::newRow("first = splits") << QByteArray("[S]\nK=a=b\n") << "S" << "K" << "a=b";
    QTest::newRow("semicolon inside value") << QByteArray("[S]\nK=a;b\n") << "S" << "K" << "a;b";
    QTest::newRow("text after header") << QByteArray("[S] ; note\nK=v\n") << "S" << "K" << "v";
    // Keys match without case, so k=2 duplicates K, and the first one wins.
    QTest::newRow("first key wins") << QByteArray("[S]\nK=1\nk=2\n") << "S" << "K" << "1";
    // The second [s] matches S as well, but only the first section of a name is searched, so J
    // under the second is not found.
    QTest::newRow("first section wins")
        << QByteArray("[S]\nK=1\n[s]\nK=2\nJ=3\n") << "S" << "J" << Default;
    QTest::newRow("key of another section") << QByteArray("[A]\nK=1\n[B]\n") << "B" << "K" << Default;
    QTest::newRow("section boundary") << QByteArray("[A]\n[B]\nK=1\n") << "A" << "K" << Default;
    QTest::newRow("comment") << QByteArray("[S]\n;K=1\n") << "S" << "K" << Default;
    QTest::newRow("indented comment") << QByteArray("[S]\n \t; K=1\n") << "S" << "K" << Default;
    QTest::newRow("commented header") << QByteArray(";[S]\nK=1\n") << "S" << "K" << Default;
    QTest::newRow("key before any section") << QByteArray("K=1\n[S]\n") << "S" << "K" << Default;
    // A line needs an = to define a key: neither K alone nor K 1 defines K.
    QTest::newRow("line without =") << QByteArray("[S]\nK\nK 1\n") << "S" << "K" << Default;
    QTest::newRow("CRLF") << QByteArray("[A]\r\nX=1\r\n[S]\r\nK=v\r\n") << "S" << "K" << "v";
    QTest::newRow("CR only") << QByteArray("[A]\rX=1\r[S]\rK=v\r") << "S" << "K" << "v";
    // A lone CR ends a line, so [S] starts its own section and J=2 does not belong to A.
    QTest::newRow("CR only hides no section") << QByteArray("[A]\rK=1\r[S]\rJ=2") << "A" << "J" << Default;
    QTest::newRow("mixed line ends") << QByteArray("[S]\r\nA=1\nB=2\rK=v") << "S" << "K" << "v";
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF[S]\r\nK=v\r\n") << "S" << "K" << "v";
    QTest::newRow("no final line end") << QByteArray("[S]\nK=v") << "S" << "K" << "v";
    // Bytes that are not valid UTF-8 on other lines do not stop the lines after them from being
    // read.
    QTest::newRow("invalid utf-8 elsewhere")
        << QByteArray("\xFF\xFE[\xC0]\n[S]\nX=\xFF\nK=v\n") << "S" << "K" << "v";
    QTest::newRow("UTF-16 little-endian") << Utf16("[A]\r\nK=1\r\n[S]\r\nK=v\r\n", false) << "S" << "K" << "v";
    QTest::newRow("UTF-16 big-endian") << Utf16("[S]\r\nK=v\r\n", true) << "S" << "K" << "v";
    QTest::newRow("UTF-16 beyond ASCII")
        << Utf16(QString::fromUtf8("[Gr\xC3\xB6\xC3\x9F" "e]\nK=\xE4\xB8\xAD\xF0\x9F\x98\x80\n"), false)
        << QString::fromUtf8("GR\xC3\x96\xC3\x9F" "E") << "k" << QString::fromUtf8("\xE4\xB8\xAD\xF0\x9F\x98\x80");
    QTest::newRow("empty file") << QByteArray() << "S" << "K" << Default;
    // An empty ident matches nothing, even though the file has a line with an empty key.
    QTest::newRow("empty ident") << QByteArray("[S]\n=v\n") << "S" << "" << Default;
}

void TestIniFiles::readString()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, ident);
    QFETCH(QString, expected);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath("labmap.ini");
    QVERIFY(WriteBytes(Path, content));

    const TIniFile Ini(Path);
    // ReadString and ValueExists must agree: a key exists exactly when the read differs from
    // Default, and the empty value row shows an empty value still counts.
    QCOMPARE(Ini.ReadString(section, ident, Default), expected);
    QCOMPARE(Ini.ValueExists(section, ident), expected != Default);
    if (expected != Default)
        QVERIFY(Ini.SectionExists(section));
    // Reading must leave the file byte for byte as it was written.
    QCOMPARE(ReadBytes(Path), content);
}

void TestIniFiles::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("negative") << QByteArray("-128") << -128;
    QTest::newRow("blanks around") << QByteArray(" \t 42 \t") << 42;
    QTest::newRow("quoted") << QByteArray("\"7\"") << 7;
    // Both $ and 0x mark hexadecimal: 1F is 1 * 16 + 15 = 31.
    QTest::newRow("dollar hex") << QByteArray("$1F") << 31;
    QTest::newRow("0x hex") << QByteArray("0x1f") << 31;
    // The minimum is written as -2147483647 - 1 because 2147483648 does not fit in an int literal.
    QTest::newRow("min") << QByteArray("-2147483648") << int(-2147483647 - 1);
    // One above the int maximum is refused rather than wrapped, so the default -1 comes back.
    QTest::newRow("overflow") << QByteArray("2147483648") << -1;
    // Any text the number does not use makes the whole value invalid, so 12px and 1.5 give the
    // default rather than 12 or 1.
    QTest::newRow("trailing text") << QByteArray("12px") << -1;
    QTest::newRow("decimal point") << QByteArray("1.5") << -1;
    QTest::newRow("empty") << QByteArray("") << -1;
    QTest::newRow("full-width digits") << QByteArray("\xEF\xBC\x91\xEF\xBC\x92") << -1;
    // Ten thousand nines must be refused as an overflow, not read in part.
    QTest::newRow("huge") << QByteArray(10000, '9') << -1;
    QTest::newRow("invalid utf-8") << QByteArray("1\xFF") << -1;
}

void TestIniFiles::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath("labmap.ini");
    QVERIFY(WriteBytes(Path, "[S]\nK=" + value + "\n"));

    const TIniFile Ini(Path);
    QCOMPARE(Ini.ReadInteger("S", "K", -1), expected);
    // A missing key also yields the default.
    QCOMPARE(Ini.ReadInteger("S", "Missing", -1), -1);
}

void TestIniFiles::unusableFileReadsAsEmpty_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("missing file") << "missing";
    QTest::newRow("missing folder") << "missing folder";
    QTest::newRow("folder at the path") << "folder";
    QTest::newRow("larger than the limit") << "oversize";
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("unreadable") << "unreadable";
}

void TestIniFiles::unusableFileReadsAsEmpty()
{
    QFETCH(QString, kind);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    QString Path = Dir.filePath("labmap.ini");
    const QByteArray Valid("[S]\nK=v\n");
    if (kind == "missing folder") {
        Path = Dir.filePath("nowhere/labmap.ini");
    } else if (kind == "folder") {
        QVERIFY(QDir(Dir.path()).mkdir("labmap.ini"));
    } else if (kind == "oversize") {
        // Valid content padded with MaxFileSize comment characters puts the file over the limit by
        // the 8 bytes of Valid while every line stays well formed, so only the size can make it
        // read as empty.
        QVERIFY(WriteBytes(Path, Valid + QByteArray(TIniFile::MaxFileSize, ';')));
    } else if (kind == "fifo") {
        // Reading it would block for ever.
        QCOMPARE(mkfifo(QFile::encodeName(Path).constData(), 0600), 0);
    } else if (kind == "unreadable") {
        if (RunningAsRoot())
            QSKIP("permissions do not apply to root");
        QVERIFY(WriteBytes(Path, Valid));
        // With write permission only, the file exists and is valid but cannot be opened for
        // reading.
        QVERIFY(QFile::setPermissions(Path, QFileDevice::WriteOwner));
    }

    // Every unusable kind must read like an empty file: defaults come back, nothing counts as
    // existing, and no error is raised.
    const TIniFile Ini(Path);
    QCOMPARE(Ini.ReadString("S", "K", Default), Default);
    QCOMPARE(Ini.ReadInteger("S", "K", 5), 5);
    QVERIFY(!Ini.SectionExists("S"));
    QVERIFY(!Ini.ValueExists("S", "K"));
}

void TestIniFiles::newFileRoundTrip()
{
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath("labmap.ini");

    {
        TIniFile Ini(Path);
        Ini.WriteString("Window", "Caption", "Lab 1");
        Ini.WriteInteger("Window", "Left", -128);
        Ini.WriteString("Pcs", "A", "x");
        // Writing Left again replaces the pending value in its place, so the file ends up with one
        // Left line, after Caption.
        Ini.WriteInteger("Window", "Left", 40);
        QCOMPARE(Ini.ReadInteger("Window", "Left", 0), 40);
        // Reads see pending writes, and section and key names match without case.
        QCOMPARE(Ini.ReadString("pcs", "a", Default), "x");
        // Writes stay in memory until UpdateFile, so the file does not exist yet.
        QVERIFY(!QFile::exists(Path));
        Ini.UpdateFile();
    }
    // A file made from nothing gets LF line ends and keeps the order in which sections and keys
    // were first written.
    QCOMPARE(ReadBytes(Path), QByteArray("[Window]\nCaption=Lab 1\nLeft=40\n[Pcs]\nA=x\n"));

    {
        // Unsaved changes are dropped, not written by the destructor.
        TIniFile Ini(Path);
        QCOMPARE(Ini.ReadString("Window", "Caption", Default), "Lab 1");
        QCOMPARE(Ini.ReadInteger("Window", "Left", 0), 40);
        Ini.WriteInteger("Window", "Left", 1);
    }
    QCOMPARE(TIniFile(Path).ReadInteger("Window", "Left", 0), 40);
}

void TestIniFiles::valueReadsBackAsWritten_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("readBack");

    // The reader would otherwise change these values by trimming blanks, stripping a quote pair or
    // taking them for a comment or header, yet each must read back unchanged after the write.
    QTest::newRow("blanks around") << " padded\t" << " padded\t";
    QTest::newRow("double-quoted") << "\"q\"" << "\"q\"";
    QTest::newRow("single-quoted") << "'q'" << "'q'";
    QTest::newRow("lone quote") << "\"" << "\"";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("looks like a comment") << ";x" << ";x";
    QTest::newRow("looks like a header") << "[Evil]" << "[Evil]";
    QTest::newRow("equals sign") << "a=b" << "a=b";
    QTest::newRow("non-ASCII") << QString::fromUtf8("\xE2\x82\xAC \xE4\xB8\xAD") << QString::fromUtf8("\xE2\x82\xAC \xE4\xB8\xAD");
    // A line break would end the line and let the rest inject keys.
    QTest::newRow("line breaks") << "x\r\n[Evil]\nK=1" << "x  [Evil] K=1";
}

void TestIniFiles::valueReadsBackAsWritten()
{
    QFETCH(QString, value);
    QFETCH(QString, readBack);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath("labmap.ini");
    {
        TIniFile Ini(Path);
        Ini.WriteString("S", "K", value);
        // A second key after K shows that the value's line did not swallow or break the line that
        // follows.
        Ini.WriteString("S", "After", "1");
        // The pending value already reads back as it will from the file. Each CR and each LF in
        // the value becomes a blank, so \r\n gives the two blanks between x and [Evil].
        QCOMPARE(Ini.ReadString("S", "K", Default), readBack);
        Ini.UpdateFile();
    }
    const TIniFile Ini(Path);
    QCOMPARE(Ini.ReadString("S", "K", Default), readBack);
    QCOMPARE(Ini.ReadString("S", "After", Default), "1");
    // No Evil section appears, so the line break could not start one.
    QVERIFY(!Ini.SectionExists("Evil"));
}

void TestIniFiles::writeKeepsOtherBytes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("replace value")
        << QByteArray("[S]\nK=1\nJ=2\n") << "S" << "K" << "5" << QByteArray("[S]\nK=5\nJ=2\n");
    // The key keeps its spelling and the blanks around =, but everything after the old value, the
    // ; old comment included, is replaced along with it.
    QTest::newRow("key kept as spelled, blanks kept")
        << QByteArray("[window]\n  lEfT \t=  1 ; old\n") << "Window" << "Left" << "-128"
        << QByteArray("[window]\n  lEfT \t=  -128\n");
    // Everything outside the changed value survives: the byte order mark, CRLF ends, comments, the
    // blank line and bytes that are not valid UTF-8.
    QTest::newRow("CRLF, BOM, comments, foreign bytes")
        << QByteArray("\xEF\xBB\xBF; head\r\n[A]\r\nX=\xFF\xFE\r\n\r\n[S]\r\nK=1\r\n; tail\r\n")
        << "S" << "K" << "2"
        << QByteArray("\xEF\xBB\xBF; head\r\n[A]\r\nX=\xFF\xFE\r\n\r\n[S]\r\nK=2\r\n; tail\r\n");
    QTest::newRow("CR only, no final line end")
        << QByteArray("[S]\rK=1\rJ=2") << "S" << "J" << "9" << QByteArray("[S]\rK=1\rJ=9");
    // The changed line keeps its own LF even though the line before it ends in CRLF.
    QTest::newRow("each line keeps its own ending")
        << QByteArray("[S]\r\nK=1\nJ=2\r") << "S" << "K" << "7" << QByteArray("[S]\r\nK=7\nJ=2\r");
    QTest::newRow("first of duplicate keys")
        << QByteArray("[S]\nK=1\nK=2\n") << "S" << "K" << "3" << QByteArray("[S]\nK=3\nK=2\n");
    QTest::newRow("first of duplicate sections")
        << QByteArray("[S]\nK=1\n[S]\nK=2\n") << "S" << "K" << "3" << QByteArray("[S]\nK=3\n[S]\nK=2\n");
    // A new key goes right after the section's last key, ahead of the blank line and comment that
    // lead into [T]. The section is written as s and still matches S.
    QTest::newRow("add after last key of section")
        << QByteArray("[S]\r\nK=1\r\n\r\n; about T\r\n[T]\r\nA=1\r\n") << "s" << "New" << "x"
        << QByteArray("[S]\r\nK=1\r\nNew=x\r\n\r\n; about T\r\n[T]\r\nA=1\r\n");
    // With no key in the section, the new one goes straight under the header, ahead of the
    // comment.
    QTest::newRow("add to section without keys")
        << QByteArray("[S]\n;K=1\n[T]\n") << "S" << "K" << "x" << QByteArray("[S]\nK=x\n;K=1\n[T]\n");
    QTest::newRow("add to first of duplicate sections")
        << QByteArray("[S]\nA=1\n[S]\nK=2\n") << "S" << "K" << "5" << QByteArray("[S]\nA=1\nK=5\n[S]\nK=2\n");
    QTest::newRow("add after last line without line end")
        << QByteArray("[S]\rK=1") << "S" << "New" << "x" << QByteArray("[S]\rK=1\rNew=x");
    // A new line takes the ending the file already uses; when the file has no line end at all, LF
    // is used.
    QTest::newRow("add under header without line end")
        << QByteArray("[S]") << "S" << "New" << "x" << QByteArray("[S]\nNew=x");
    // The unterminated last line first gets the file's CRLF, so the new header starts on a line of
    // its own.
    QTest::newRow("new section after missing line end")
        << QByteArray("[A]\r\nX=1") << "S" << "New" << "x" << QByteArray("[A]\r\nX=1\r\n[S]\r\nNew=x\r\n");
    QTest::newRow("new section in CR file")
        << QByteArray("[A]\rX=1\r") << "S" << "New" << "x" << QByteArray("[A]\rX=1\r[S]\rNew=x\r");
    // A file holding only a byte order mark keeps it in front of the new section.
    QTest::newRow("new section after BOM only")
        << QByteArray("\xEF\xBB\xBF") << "S" << "New" << "x" << QByteArray("\xEF\xBB\xBF[S]\nNew=x\n");
    QTest::newRow("new section in empty file")
        << QByteArray() << "S" << "New" << "x" << QByteArray("[S]\nNew=x\n");
}

void TestIniFiles::writeKeepsOtherBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, ident);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath("labmap.ini");
    QVERIFY(WriteBytes(Path, before));

    TIniFile Ini(Path);
    Ini.WriteString(section, ident, value);
    Ini.UpdateFile();
    QCOMPARE(ReadBytes(Path), after);
    // A fresh object reads the written value back from the file.
    QCOMPARE(TIniFile(Path).ReadString(section, ident, Default), value);
    // Only the ini remains in the folder, so the save leaves no temporary or backup file behind.
    QCOMPARE(FolderEntries(Dir.path()), QStringList{"labmap.ini"});
}

void TestIniFiles::changesByOthersSurvive()
{
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath("labmap.ini");
    QVERIFY(WriteBytes(Path, "[S]\nK=1\n"));

    TIniFile Ini(Path);
    Ini.WriteString("S", "K", "9");
    Ini.WriteString("New", "A", "x");
    // The file changes on disk after the writes but before the save.
    QVERIFY(WriteBytes(Path, "; edited by hand\n[S]\nOther=2\nK=1\n[T]\nZ=3\n"));
    Ini.UpdateFile();

    // UpdateFile applies the pending changes to the file as it is now, not as it was first read.
    // The hand-written comment, Other and [T] stay, K takes 9 in its current place, and [New] goes
    // at the end.
    QCOMPARE(ReadBytes(Path), QByteArray("; edited by hand\n[S]\nOther=2\nK=9\n[T]\nZ=3\n[New]\nA=x\n"));
    // After the save, the object itself sees the changes others made.
    QCOMPARE(Ini.ReadString("T", "Z", Default), "3");
}

void TestIniFiles::nothingPendingWritesNothing()
{
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath("labmap.ini");

    TIniFile Ini(Path);
    // With nothing pending, UpdateFile does not create the file.
    Ini.UpdateFile();
    QVERIFY(!QFile::exists(Path));

    Ini.WriteString("S", "K", "v");
    Ini.UpdateFile();
    // The file is replaced from outside the object. Since the save cleared what was pending, the
    // next UpdateFile has to leave it alone.
    QVERIFY(WriteBytes(Path, "replaced"));
    Ini.UpdateFile(); // already saved: must not write again
    QCOMPARE(ReadBytes(Path), QByteArray("replaced"));
}

void TestIniFiles::badNamesRefused_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("ident");

    // A key made only of blanks is empty once trimmed.
    QTest::newRow("empty key") << "S" << " ";
    QTest::newRow("= in key") << "S" << "a=b";
    QTest::newRow("line break in key") << "S" << "a\nb=c";
    QTest::newRow("CR in key") << "S" << "a\rb";
    // Names that would read back as a comment or a header are refused when written.
    QTest::newRow("key reads as comment") << "S" << ";a";
    QTest::newRow("key reads as header") << "S" << "[a]";
    QTest::newRow("] in section") << "a]b" << "K";
    QTest::newRow("line break in section") << "a\n[b" << "K";
}

void TestIniFiles::badNamesRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, ident);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath("labmap.ini");

    TIniFile Ini(Path);
    // A refused name throws from WriteString and leaves nothing pending, so the save that follows
    // creates no file.
    QVERIFY_THROWS_EXCEPTION(EFCreateError, Ini.WriteString(section, ident, "v"));
    Ini.UpdateFile();
    QVERIFY(!QFile::exists(Path));
}

void TestIniFiles::failedUpdateKeepsFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("folder at the path") << "folder" << "";
    QTest::newRow("missing folder") << "missing folder" << "";
    // Rows with an empty reason check only that some reason follows the prefix.
    QTest::newRow("larger than the limit") << "oversize" << "the file is larger than 1 MiB";
    QTest::newRow("read-only folder") << "read-only folder" << "Permission denied";
    QTest::newRow("unreadable file") << "unreadable" << "";
    const QString NotUtf8 = "the file is in UTF-16; only UTF-8 settings files are written";
    QTest::newRow("UTF-16 little-endian") << "utf-16le" << NotUtf8;
    QTest::newRow("UTF-16 big-endian") << "utf-16be" << NotUtf8;
}

void TestIniFiles::failedUpdateKeepsFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    if ((kind == "read-only folder" || kind == "unreadable") && RunningAsRoot())
        QSKIP("permissions do not apply to root");

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    QString Path = Dir.filePath("labmap.ini");
    QByteArray Old = "; keep me\r\n[S]\r\nK=1\r\n";
    if (kind == "folder") {
        QVERIFY(QDir(Dir.path()).mkdir("labmap.ini"));
        // A file inside the folder lets the test show that the folder's contents survive the
        // failed save.
        QVERIFY(WriteBytes(Dir.filePath("labmap.ini/inside"), "x"));
    } else if (kind == "missing folder") {
        Path = Dir.filePath("nowhere/labmap.ini");
    } else if (kind == "oversize") {
        // Over the limit by the length of Old, so this is a file the reader treats as empty.
        Old += QByteArray(TIniFile::MaxFileSize, ';');
        QVERIFY(WriteBytes(Path, Old));
    } else if (kind.startsWith("utf-16")) {
        // The same settings converted to UTF-16 are readable, but the save must fail with the
        // UTF-16 reason.
        Old = Utf16(QString::fromUtf8(Old), kind == "utf-16be");
        QVERIFY(WriteBytes(Path, Old));
    } else {
        QVERIFY(WriteBytes(Path, Old));
    }

    TIniFile Ini(Path);
    Ini.WriteString("S", "K", "2");
    Ini.WriteString("T", "A", "3");

    // Kept so the folder's permissions can be restored whatever the row changes.
    const QFileDevice::Permissions DirPermissions = QFile::permissions(Dir.path());
    // A per-user copy would take the write: its place, inside the read-only
    // folder, cannot be made either.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath("config")));
    // The guard clears the variable on every way out of the test, a failed check included.
    const auto Unset = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    if (kind == "read-only folder")
        QVERIFY(QFile::setPermissions(Dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (kind == "unreadable")
        QVERIFY(QFile::setPermissions(Path, QFileDevice::WriteOwner));
    // The folder's entries just before the save, to show that the failed save adds no file and
    // removes none.
    const QStringList Before = FolderEntries(Dir.path());

    QString Message;
    // If the save does not throw, Message stays empty and the prefix check below fails.
    try {
        Ini.UpdateFile();
    } catch (const EFCreateError& E) {
        Message = E.Message;
    }

    // Permissions are restored before any check, so a failing check cannot leave behind a folder
    // or file the temporary directory cannot remove, and the retry below has the rights it needs.
    QFile::setPermissions(Dir.path(), DirPermissions);
    if (kind == "unreadable")
        QFile::setPermissions(Path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // The message names the path with native separators, followed by a colon and the reason.
    const QString Prefix = "Cannot save settings to " + QDir::toNativeSeparators(Path) + ": ";
    QVERIFY2(Message.startsWith(Prefix), qPrintable(Message));
    QVERIFY2(Message.size() > Prefix.size(), qPrintable(Message));
    if (!reason.isEmpty())
        QCOMPARE(Message.mid(Prefix.size()), reason);
    QCOMPARE(FolderEntries(Dir.path()), Before);
    if (kind == "folder")
        QCOMPARE(ReadBytes(Dir.filePath("labmap.ini/inside")), QByteArray("x"));
    else if (kind != "missing folder")
        QCOMPARE(ReadBytes(Path), Old);

    // The writes stay pending, so the save can be retried once the cause is
    // gone.
    QCOMPARE(Ini.ReadString("T", "A", Default), "3");
    // Only in these two rows can the cause be taken away. With the rights back, the retry writes
    // both pending changes: K=1 becomes K=2 in place and [T] is added with the file's CRLF ends.
    if (kind == "read-only folder" || kind == "unreadable") {
        Ini.UpdateFile();
        QCOMPARE(ReadBytes(Path), Old.replace("K=1", "K=2") + "[T]\r\nA=3\r\n");
    }
}

void TestIniFiles::writesThroughSymlink_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("link to file") << "file";
    QTest::newRow("relative link") << "relative";
    QTest::newRow("chain of links") << "chain";
    QTest::newRow("dangling link") << "dangling";
}

void TestIniFiles::writesThroughSymlink()
{
    QFETCH(QString, kind);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    QVERIFY(QDir(Dir.path()).mkdir("real"));
    const QString Target = Dir.filePath("real/labmap.ini");
    const QString Link = Dir.filePath("labmap.ini");
    if (kind != "dangling")
        QVERIFY(WriteBytes(Target, "[S]\nK=1\n"));
    if (kind == "relative") {
        QVERIFY(QFile::link("real/labmap.ini", Link));
    } else if (kind == "chain") {
        QVERIFY(QFile::link(Target, Dir.filePath("middle.ini")));
        QVERIFY(QFile::link(Dir.filePath("middle.ini"), Link));
    } else {
        QVERIFY(QFile::link(Target, Link));
    }

    TIniFile Ini(Link);
    // A dangling link reads as an empty file, so the default 0 comes back.
    QCOMPARE(Ini.ReadInteger("S", "K", 0), kind == "dangling" ? 0 : 1);
    Ini.WriteInteger("S", "K", 2);
    Ini.UpdateFile();

    // The save must change the target, not the link: the link stays a link, and for a relative
    // link or a chain the final target is the file written.
    QVERIFY(QFileInfo(Link).isSymLink());
    QCOMPARE(ReadBytes(Target), QByteArray("[S]\nK=2\n"));
    // Even a dangling link gets its target created, and no temporary file is left beside it.
    QCOMPARE(FolderEntries(Dir.filePath("real")), QStringList{"labmap.ini"});
}

void TestIniFiles::keepsPermissions()
{
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath("labmap.ini");
    QVERIFY(WriteBytes(Path, "[S]\nK=1\n"));
    // Owner and group may read and write, and others may only read.
    const QFileDevice::Permissions Shared =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(Path, Shared));

    TIniFile Ini(Path);
    Ini.WriteInteger("S", "K", 2);
    Ini.UpdateFile();
    // The mask keeps the owner, group and other flags and drops Qt's User flags, which describe
    // the current user's access rather than the file's mode.
    QCOMPARE(QFile::permissions(Path) & 0x7077, Shared);

    // A new file gets the same permissions any other new file would, not
    // the private ones of a temporary file.
    const QString Fresh = Dir.filePath("fresh.ini");
    // A file written the ordinary way in the same folder is the reference for the permissions a
    // new file gets there.
    const QString Plain = Dir.filePath("plain.txt");
    QVERIFY(WriteBytes(Plain, "x"));
    TIniFile New(Fresh);
    New.WriteInteger("S", "K", 1);
    New.UpdateFile();
    QCOMPARE(QFile::permissions(Fresh) & 0x7077, QFile::permissions(Plain) & 0x7077);
}

int main(int argc, char* argv[])
{
    // A non-negative status is returned as the result of the whole run; only a negative one goes
    // on to run the tests in this process.
    const int Status = RunUnprivileged();
    if (Status >= 0)
        return Status;
    QCoreApplication App(argc, argv);
    TestIniFiles Test;
    return QTest::qExec(&Test, argc, argv);
}
#include "tst_inifiles.moc"
