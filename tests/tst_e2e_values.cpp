// The real labmap binary under Xvfb, driven with xdotool: what Load reads,
// Save writes back unchanged over the whole int range, and an icon dropped
// with the pointer outside the window stays whole inside it.

#include "XSession.h"

using namespace XTest;

namespace {

const QString IniName = QStringLiteral("labmap.ini");

}  // namespace

class TestE2eValues : public QObject, private TXSuite
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadThenSaveKeepsEveryValue_data();
    void loadThenSaveKeepsEveryValue();
    void dropOutsideKeepsIconInside_data();
    void dropOutsideKeepsIconInside();

private:
    void StartProgram();
    void Click(const QPoint& ClientPos);
    void MoveTo(const QPoint& ClientPos);
    void Resize(const QSize& Client);
    void Save();
    void CloseCleanly();

    QPoint FOrigin;
};

void TestE2eValues::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed");
    InitSuite(QStringLiteral(LABMAP_EXE));
}

void TestE2eValues::init()
{
    InitTest();
}

void TestE2eValues::cleanup()
{
    CleanupTest();
}

void TestE2eValues::StartProgram()
{
    TXSuite::StartProgram();
    if (QTest::currentTestFailed())
        return;
    const QRect Geometry = FX.Geometry(FWindow);
    QCOMPARE(Geometry.size(), ClientSize);
    FOrigin = Geometry.topLeft();
    FShots->SetArea(QRect(FOrigin, ClientSize));
}

// Screen coordinates: a point outside the window has no negative numbers
// for xdotool to take as options.
void TestE2eValues::MoveTo(const QPoint& ClientPos)
{
    const QPoint P = FOrigin + ClientPos;
    QVERIFY(FX.Xdo({QStringLiteral("mousemove"), QString::number(P.x()), QString::number(P.y())}));
}

// As a user's resize reaches the program: from the X server, whose
// configure event comes to the program before any input sent after it.
void TestE2eValues::Resize(const QSize& Client)
{
    QVERIFY(FX.Xdo({QStringLiteral("windowsize"), QStringLiteral("--sync"), FWindow, QString::number(Client.width()),
                    QString::number(Client.height())}));
    QVERIFY(QTest::qWaitFor([&] { return FX.Geometry(FWindow).size() == Client; }, WaitMs));
}

void TestE2eValues::Click(const QPoint& ClientPos)
{
    MoveTo(ClientPos);
    QVERIFY(FX.Xdo({QStringLiteral("click"), QStringLiteral("1")}));
}

// Clicks Save and waits until the file holds all it writes.
void TestE2eValues::Save()
{
    const QString Ini = FDir->filePath(IniName);
    const QByteArray Before = [&] {
        QFile F(Ini);
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
    }();
    Click(ButtonRect(3).center());
    const bool Written = QTest::qWaitFor(
        [&] {
            QFile F(Ini);
            return F.open(QIODevice::ReadOnly) && F.readAll() != Before;
        },
        WaitMs);
    QVERIFY2(Written, "Save changed nothing in the settings file");
}

void TestE2eValues::CloseCleanly()
{
    Click(ButtonRect(5).center());
    ExpectCleanExit();
}

// ---- the tests -------------------------------------------------------------

void TestE2eValues::loadThenSaveKeepsEveryValue_data()
{
    QTest::addColumn<QStringList>("written");  // Left, Top, Width, Height as in the file
    QTest::addColumn<QList<qint64>>("read");   // their values

    auto Row = [](const char* Name, QList<qint64> Values) {
        QStringList Texts;
        for (qint64 V : Values)
            Texts << QString::number(V);
        QTest::newRow(Name) << Texts << Values;
    };
    Row("beyond the drawable range", {20000000, INT_MIN, INT_MAX, -17});
    Row("at the drawable limit", {0xFFFFFF, -0xFFFFFF, 0xFFFFFF, 0xFFFFFF});
    Row("just beyond the drawable limit", {0x1000000, -0x1000000, 0x1000000, 0x1000000});
    Row("largest ints", {INT_MAX, INT_MAX, INT_MAX, INT_MAX});
    Row("smallest ints", {INT_MIN, INT_MIN, INT_MIN, INT_MIN});
    Row("negative sizes", {5, 6, -17, INT_MIN});
    Row("ordinary", {128, 68, 36, 47});
    QTest::newRow("hexadecimal") << QStringList{"$1000000", "0x7FFFFFFF", "$FFFFFF", "0x1000001"}
                                 << QList<qint64>{0x1000000, INT_MAX, 0xFFFFFF, 0x1000001};
}

void TestE2eValues::loadThenSaveKeepsEveryValue()
{
    QFETCH(QStringList, written);
    QFETCH(QList<qint64>, read);

    // Read at start-up too, into the hidden picture.
    QFile F(FDir->filePath(IniName));
    QVERIFY(F.open(QIODevice::WriteOnly));
    F.write(QStringLiteral("[PC]\nLeft=%1\nTop=%2\nWidth=%3\nHeight=%4\n")
                .arg(written[0], written[1], written[2], written[3])
                .toUtf8());
    F.close();
    StartProgram();
    if (QTest::currentTestFailed())
        return;

    Click(ButtonRect(4).center());
    Save();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(IniLines(FDir->filePath(IniName)), ExpectedIni(read[0], read[1], read[2], read[3]));

    CloseCleanly();
}

void TestE2eValues::dropOutsideKeepsIconInside_data()
{
    QTest::addColumn<QPoint>("release");  // client coordinates, outside the window
    QTest::addColumn<QSize>("client");    // the window as the user sized it for the drag
    QTest::addColumn<QPoint>("frame");    // where the frame ends; -1: at the far edge

    QTest::newRow("above and left") << QPoint(-150, -100) << ClientSize << QPoint(0, 0);
    QTest::newRow("left, level") << QPoint(-180, 55) << ClientSize << QPoint(0, 48);
    QTest::newRow("above, level") << QPoint(110, -90) << ClientSize << QPoint(98, 0);
    QTest::newRow("below and right") << QPoint(725, 563) << ClientSize << QPoint(-1, -1);
    QTest::newRow("right, level") << QPoint(800, 55) << ClientSize << QPoint(-1, 48);
    QTest::newRow("below and right of a smaller window") << QPoint(500, 400) << QSize(400, 300) << QPoint(-1, -1);
}

void TestE2eValues::dropOutsideKeepsIconInside()
{
    QFETCH(QPoint, release);
    QFETCH(QSize, client);
    QFETCH(QPoint, frame);

    StartProgram();
    if (QTest::currentTestFailed())
        return;
    Click(ButtonRect(0).center());
    const QString Answered = FX.AnswerDialogs(AddAnswers(QStringLiteral("PC1"), {100, 50}));
    QVERIFY2(Answered.isEmpty(), qPrintable(Answered));
    QImage C = FShots->WaitFor(QStringLiteral("added"), [&](const QImage& I) { return PictureAt(I, FIcon, {100, 50}); });
    QVERIFY2(PictureAt(C, FIcon, {100, 50}), "the icon is not at (100, 50)");
    if (client != ClientSize)
        Resize(client);
    if (QTest::currentTestFailed())
        return;

    const QPoint From(110, 55);
    MoveTo(From);
    QVERIFY(FX.Xdo({QStringLiteral("mousedown"), QStringLiteral("1")}));
    constexpr int Steps = 8;
    for (int S = 1; S <= Steps; ++S) {
        MoveTo(From + (release - From) * S / Steps);
        QTest::qWait(30);
    }
    QTest::qWait(200);
    QVERIFY(FX.Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
    // Back to the designed size, where the buttons are.
    if (client != ClientSize)
        Resize(ClientSize);

    Save();
    if (QTest::currentTestFailed())
        return;
    const QStringList Saved = IniLines(FDir->filePath(IniName));
    const QRect Frame(IniValue(Saved, QStringLiteral("Left")), IniValue(Saved, QStringLiteral("Top")),
                      IniValue(Saved, QStringLiteral("Width")), IniValue(Saved, QStringLiteral("Height")));
    const QString Where = Saved.join(QLatin1Char(' '));
    QCOMPARE(Frame.size(), QSize(36, 47));
    QVERIFY2(QRect(QPoint(0, 0), client).contains(Frame), qPrintable(Where));
    // As far as the pointer went, up to the window's edge; the name under
    // the icon may reach past the frame's bottom by a few pixels.
    if (frame.x() >= 0)
        QCOMPARE(Frame.left(), frame.x());
    else
        QVERIFY2(Frame.right() >= client.width() - 1 - 8, qPrintable(Where));
    if (frame.y() >= 0)
        QCOMPARE(Frame.top(), frame.y());
    else
        QVERIFY2(Frame.bottom() >= client.height() - 1 - 8, qPrintable(Where));

    // The icon and its name are whole on screen, where the frame was.
    const QPoint Icon = Frame.topLeft() + QPoint(2, 2);
    C = FShots->WaitFor(QStringLiteral("dropped"), [&](const QImage& I) { return PictureAt(I, FIcon, Icon) && NameUnder(I, Icon); });
    QVERIFY2(PictureAt(C, FIcon, Icon), qPrintable(QStringLiteral("the icon is not whole at the frame, %1").arg(Where)));
    QVERIFY2(NameUnder(C, Icon), qPrintable(QStringLiteral("the name is not under the icon, %1").arg(Where)));

    // And it can be taken again.
    MoveTo(Icon + QPoint(16, 16));
    QVERIFY(FX.Xdo({QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int S = 1; S <= Steps; ++S) {
        MoveTo(Icon + QPoint(16, 16) + (QPoint(300, 200) - Icon - QPoint(16, 16)) * S / Steps);
        QTest::qWait(30);
    }
    QTest::qWait(200);
    QVERIFY(FX.Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
    C = FShots->WaitFor(QStringLiteral("taken again"), [&](const QImage& I) { return PictureAt(I, FIcon, {284, 184}); });
    QVERIFY2(PictureAt(C, FIcon, {284, 184}), "the dropped icon could not be dragged again");
    CloseCleanly();
}

QTEST_GUILESS_MAIN(TestE2eValues)
#include "tst_e2e_values.moc"
