/*
 * Checks the program's string and file-name helpers through QtTest tables: integer parsing, how
 * typed text and paths are quoted in messages, exception text, and splitting file names. Each
 * _data slot fills rows whose columns the matching slot fetches by name, so one slot body runs
 * once per row. A refused conversion must raise EConvertError, and its message quotes the text
 * exactly as QuotedForMessage shows it, which ties the parsing and quoting cases together.
 * QTEST_APPLESS_MAIN builds no application object, so none of these cases needs a display.
 */
#include "vcl/SysUtils.h"

#include <QtTest>

#include <cstring>

class TestSysUtils : public QObject
{
    Q_OBJECT

private slots:
    void strToInt_data();
    void strToInt();
    void conversionErrorIsReadable_data();
    void conversionErrorIsReadable();
    void pathForMessage_data();
    void pathForMessage();
    void exceptionWhatIsUtf8();
    void changeFileExt_data();
    void changeFileExt();
    void extractFilePath_data();
    void extractFilePath();
};

// Accepted forms are decimal digits with one optional sign and leading blanks or tabs, and hex
// after '$' or '0x'/'0X', across the whole int range. Trailing blanks, a blank after the sign,
// non-ASCII digits and anything past the range are refused. The value column is unused on refused
// rows.
void TestSysUtils::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("plain") << "42" << true << 42;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("minus") << "-128" << true << -128;
    QTest::newRow("leading blanks") << " \t 12" << true << 12;
    QTest::newRow("leading zeros") << "000123" << true << 123;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit an
    // int, so -2147483648 would be a negated wider literal.
    QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
    // Ten thousand zeros before the 5 must not count toward overflow: the result is simply 5.
    QTest::newRow("many leading zeros") << QString(10000, u'0') + "5" << true << 5;
    QTest::newRow("dollar hex") << "$1F" << true << 31;
    QTest::newRow("negative dollar hex") << "-$1F" << true << -31;
    QTest::newRow("0x lower") << "0x1f" << true << 31;
    QTest::newRow("0X upper") << "0X1F" << true << 31;
    QTest::newRow("hex max") << "$7FFFFFFF" << true << 2147483647;
    // "-$80000000" is accepted but "$80000000" is refused, so the sign is applied before the range
    // check. The magnitude 0x80000000 fits only when it is negated.
    QTest::newRow("hex min") << "-$80000000" << true << int(-2147483647 - 1);

    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("trailing letters") << "12abc" << false << 0;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("blank after sign") << "- 5" << false << 0;
    QTest::newRow("double sign") << "--5" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    QTest::newRow("sign only") << "+" << false << 0;
    QTest::newRow("dollar only") << "$" << false << 0;
    QTest::newRow("0x only") << "0x" << false << 0;
    QTest::newRow("hex digit without prefix") << "1F" << false << 0;
    QTest::newRow("embedded newline") << "1\n2" << false << 0;
    QTest::newRow("embedded nul") << QString("1") + QChar(0) + "2" << false << 0;
    QTest::newRow("full-width digits") << QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x92") << false << 0;
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0663)) << false << 0;
    QTest::newRow("over max") << "2147483648" << false << 0;
    QTest::newRow("under min") << "-2147483649" << false << 0;
    QTest::newRow("hex over max") << "$80000000" << false << 0;
    QTest::newRow("hex under min") << "-$80000001" << false << 0;
    // 4294967296 is 2^32. A parser that wrapped at 32 unsigned bits would read it as 0 and accept
    // it.
    QTest::newRow("unsigned wrap") << "4294967296" << false << 0;
    QTest::newRow("10000 digits") << QString(10000, u'9') << false << 0;
    QTest::newRow("10000 hex digits") << "$" + QString(10000, u'F') << false << 0;
}

// TryStrToInt and StrToInt are both held to the same row. Got is compared only on valid rows, so
// its value after a refusal is left unchecked.
void TestSysUtils::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);

    int Got = 0;
    QCOMPARE(TryStrToInt(text, Got), valid);
    if (valid) {
        QCOMPARE(Got, value);
        QCOMPARE(StrToInt(text), value);
    } else {
        try {
            StrToInt(text);
            QFAIL("no EConvertError");
        } catch (const EConvertError& E) {
            QCOMPARE(E.Message, "'" + QuotedForMessage(text) + "' is not a valid integer value");
        }
    }
}

// At most 60 units are shown; a longer text is cut to 60 and an ellipsis (U+2026) is added. CR,
// LF, ESC, DEL and U+2028 each become one '?', while printable text such as "[31m" stays.
void TestSysUtils::conversionErrorIsReadable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("short") << "abc" << "abc";
    QTest::newRow("exactly 60") << QString(60, u'x') << QString(60, u'x');
    QTest::newRow("61 cut") << QString(61, u'x') << QString(60, u'x') + QChar(0x2026);
    QTest::newRow("line break and escape")
        << QString("a\r\nb") + QChar(0x1B) + "[31m" + QChar(0x7F)
        << "a??b?[31m?";
    QTest::newRow("unicode line separator") << QString("a") + QChar(0x2028) + "b" << "a?b";
    // Cutting between the halves of a surrogate pair would leave invalid text.
    const QString Emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 59 x's plus the two-unit pair make 61 units. A cut at 60 would split the pair, so the whole
    // pair goes and 59 x's remain before the ellipsis.
    QTest::newRow("surrogate at cut") << QString(59, u'x') + Emoji + "y"
                                      << QString(59, u'x') + QChar(0x2026);
}

void TestSysUtils::conversionErrorIsReadable()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    QCOMPARE(QuotedForMessage(text), shown);
    QVERIFY(QuotedForMessage(text).isValidUtf16());
}

// A 501-unit path is kept whole. The 657-unit Long keeps its first 100 and last 400 units around
// an ellipsis, so the start of the path and the file name both stay readable.
void TestSysUtils::pathForMessage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");

    const QString Rlo(QChar(0x202E));
    const QString Emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString Long = "/" + QString(400, u'd') + "/" + QString(255, u'n');
    QTest::newRow("plain") << "/home/lab/AddPc.bmp" << "/home/lab/AddPc.bmp";
    QTest::newRow("longer than typed text is kept") << "/" + QString(498, u'd') + "/x" << "/" + QString(498, u'd') + "/x";
    QTest::newRow("right-to-left override in a folder")
        << "/home/" + Rlo + "pmb.exe/AddPc.bmp" << "/home/?pmb.exe/AddPc.bmp";
    QTest::newRow("line break in a folder") << "/home/a\nb/AddPc.bmp" << "/home/a?b/AddPc.bmp";
    QTest::newRow("very long keeps start and name")
        << Long << Long.left(100) + QChar(0x2026) + Long.right(400);
    // Neither cut may leave half a surrogate pair.
    const QString Pairs = "/" + QString(98, u'x') + Emoji + QString(200, u'y') + Emoji + QString(399, u'z');
    // "/" plus 98 x's ends at unit 99, so the first pair sits across the first cut at 100 and is
    // dropped. In the 702 units, the last 400 start on the second pair's low half, so that pair is
    // dropped too and 399 z's remain.
    QTest::newRow("surrogates at both cuts")
        << Pairs << "/" + QString(98, u'x') + QChar(0x2026) + QString(399, u'z');
}

void TestSysUtils::pathForMessage()
{
    QFETCH(QString, path);
    QFETCH(QString, shown);

    QCOMPARE(PathForMessage(path), shown);
    QVERIFY(PathForMessage(path).isValidUtf16());
}

// what() must return Message encoded as UTF-8, and it must follow later assignments to Message.
void TestSysUtils::exceptionWhatIsUtf8()
{
    const QString Text = QString::fromUtf8("Größe \xE2\x80\x94 ungültig");
    const Exception E(Text);
    QCOMPARE(QString::fromUtf8(E.what()), Text);

    // A handler that edits Message before rethrowing must not leave what()
    // reporting the old text.
    Exception Edited(QStringLiteral("old"));
    QCOMPARE(std::strcmp(Edited.what(), "old"), 0);
    Edited.Message = QStringLiteral("new text");
    QCOMPARE(std::strcmp(Edited.what(), "new text"), 0);
}

// Only the last dot in the final name counts. A name starting with a dot is all extension, so
// ".hidden" becomes ".ini". An empty extension removes the old one, and a trailing dot is
// replaced.
void TestSysUtils::changeFileExt_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("result");

    QTest::newRow("no extension") << "/x/labmap" << ".ini" << "/x/labmap.ini";
    QTest::newRow("replace") << "/x/map.exe" << ".ini" << "/x/map.ini";
    QTest::newRow("only last dot") << "/x/map.tar.gz" << ".ini" << "/x/map.tar.ini";
    QTest::newRow("dot in folder") << "/a.b/c" << ".ini" << "/a.b/c.ini";
    QTest::newRow("hidden file") << "/x/.hidden" << ".ini" << "/x/.ini";
    QTest::newRow("trailing dot") << "/x/map." << ".ini" << "/x/map.ini";
    QTest::newRow("remove") << "/x/map.exe" << "" << "/x/map";
    QTest::newRow("bare name") << "map.exe" << ".ini" << "map.ini";
    QTest::newRow("empty") << "" << ".ini" << ".ini";
#ifdef Q_OS_WIN
    QTest::newRow("backslash folder") << "C:\\a.b\\c" << ".ini" << "C:\\a.b\\c.ini";
    // After a drive with no folder, ".x" is treated like a hidden file's name, so the whole ".x"
    // is replaced.
    QTest::newRow("drive only") << "C:.x" << ".ini" << "C:.ini";
#else
    // Off Windows the backslash is part of the name, so "a.b\\c" is one name whose extension is
    // ".b\\c".
    QTest::newRow("backslash is a name character") << "a.b\\c" << ".ini" << "a.ini";
#endif
}

void TestSysUtils::changeFileExt()
{
    QFETCH(QString, fileName);
    QFETCH(QString, extension);
    QFETCH(QString, result);

    QCOMPARE(ChangeFileExt(fileName, extension), result);
}

// The result keeps everything up to and including the last separator. With no separator it is
// empty.
void TestSysUtils::extractFilePath_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("result");

    QTest::newRow("absolute") << "/x/y/map.ini" << "/x/y/";
    QTest::newRow("root") << "/map.ini" << "/";
    QTest::newRow("folder ends in slash") << "/x/y/" << "/x/y/";
    QTest::newRow("dot in folder") << "/a.b/c" << "/a.b/";
    QTest::newRow("no folder") << "map.ini" << "";
    QTest::newRow("empty") << "" << "";
#ifdef Q_OS_WIN
    QTest::newRow("backslash") << "C:\\x\\map.ini" << "C:\\x\\";
    QTest::newRow("drive") << "C:map.ini" << "C:";
#else
    QTest::newRow("backslash is a name character") << "x\\map.ini" << "";
#endif
}

void TestSysUtils::extractFilePath()
{
    QFETCH(QString, fileName);
    QFETCH(QString, result);

    QCOMPARE(ExtractFilePath(fileName), result);
}

QTEST_APPLESS_MAIN(TestSysUtils)
#include "tst_sysutils.moc"
