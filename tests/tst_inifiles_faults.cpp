// Names and values the fuzzers single out, kept as cases of their own.

#include "vcl/IniFiles.h"
#include "vcl/SysUtils.h"

#include <QtTest>

class TestIniFilesFaults : public QObject
{
    Q_OBJECT

private slots:
    void namesAndValuesReadBack_data();
    void namesAndValuesReadBack();
};

void TestIniFilesFaults::namesAndValuesReadBack_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("value");

    // A leading U+FEFF is part of the name or value, not a byte order mark:
    // what is written reads back, and a second Save finds the section
    // instead of appending it again.
    const QString Bom(QChar(0xFEFF));
    QTest::newRow("section begins with U+FEFF") << Bom + "'quote" << "K" << "v";
    QTest::newRow("key begins with U+FEFF") << "S" << Bom + "K" << "v";
    QTest::newRow("value begins with U+FEFF") << "S" << "K" << Bom + "v";
}

void TestIniFilesFaults::namesAndValuesReadBack()
{
    QFETCH(QString, section);
    QFETCH(QString, ident);
    QFETCH(QString, value);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath(QStringLiteral("labmap.ini"));
    for (const QString& V : {value, value + "2"}) {
        TIniFile Ini(Path);
        Ini.WriteString(section, ident, V);
        QCOMPARE(Ini.ReadString(section, ident, QString()), V);
        Ini.UpdateFile();
        QCOMPARE(TIniFile(Path).ReadString(section, ident, QString()), V);
    }
    QFile F(Path);
    QVERIFY(F.open(QIODevice::ReadOnly));
    QCOMPARE(F.readAll().count('['), 1);
}

QTEST_GUILESS_MAIN(TestIniFilesFaults)
#include "tst_inifiles_faults.moc"
