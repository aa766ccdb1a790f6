// The real labmap binary under its own Xvfb, driven with xdotool's real X
// input and checked on screenshots and on the settings file it writes.

#include "XSession.h"

using namespace XTest;

namespace {

// Renamed on purpose: the settings file and the error box's title must follow
// the executable's name, not a name baked into the program.
const QString ExeName = QStringLiteral("classmap");
const QString IniName = QStringLiteral("classmap.ini");

// The classroom picture's floor, should it ever be shown.
bool IsGreen(QRgb P)
{
    return qGreen(P) >= 100 && qGreen(P) - qRed(P) >= 40 && qGreen(P) - qBlue(P) >= 40;
}

// The window as it starts: buttons drawn, nothing on the map.
bool StartedEmpty(const QImage& Client)
{
    return ButtonsDrawn(Client) && DifferentFromBackground(Client, MapArea) == 0;
}

} // namespace

class TestE2e : public QObject, private TXSuite, private TScreenDriver
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsWithoutPictureAndCloses_data();
    void startsWithoutPictureAndCloses();
    void addDragSaveClose();
    void refusedAddLeavesMapAlone_data();
    void refusedAddLeavesMapAlone();

private:
    void StartProgram();
    void Click(const QPoint& ClientPos) override;
    void AnswerDialogs(const TAnswers& Answers) override;
    void CloseErrorBox() override;
    void ExpectOnlyMainWindow() override;
    QProcess* Program() const override { return FX.Program(); }
    QImage WaitForScreen(const QString& Label, const std::function<bool(const QImage&)>& Pred) override;
};

// ---- the X server ----------------------------------------------------------

void TestE2e::initTestCase()
{
    InitSuite(QStringLiteral(LABMAP_EXE));
}

// ---- one program per test --------------------------------------------------

void TestE2e::init()
{
    InitTest();
}

void TestE2e::cleanup()
{
    CleanupTest();
}

void TestE2e::StartProgram()
{
    // Started from another folder: the settings file belongs beside the
    // executable, not in the working directory.
    QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("elsewhere")));
    TXSuite::StartProgram(ExeName, FDir->filePath(QStringLiteral("elsewhere")));
    if (QTest::currentTestFailed())
        return;
    const QRect Client = FX.Geometry(FWindow);
    QCOMPARE(Client.size(), ClientSize);
    // No window manager on this server, so the designed place is kept as is.
    QCOMPARE(Client.topLeft(), QPoint(192, 107));
}

void TestE2e::Click(const QPoint& ClientPos)
{
    QVERIFY(FX.Click(FWindow, ClientPos));
}

void TestE2e::AnswerDialogs(const TAnswers& Answers)
{
    const QString Error = FX.AnswerDialogs(Answers);
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
}

// The error box is titled after the renamed executable.
void TestE2e::CloseErrorBox()
{
    const QString Closed = FX.AnswerDialog(ExeName, std::nullopt, QStringLiteral("Return"));
    QVERIFY2(Closed.isEmpty(), qPrintable(Closed));
}

// A dialog wrongly asked next would hold the keyboard; the main window
// holds it again, and it is the only window.
void TestE2e::ExpectOnlyMainWindow()
{
    const QString Error = FX.ExpectOnlyWindow(FWindow);
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
}

QImage TestE2e::WaitForScreen(const QString& Label, const std::function<bool(const QImage&)>& Pred)
{
    return FShots->WaitFor(Label, Pred);
}

// ---- the tests -------------------------------------------------------------

void TestE2e::startsWithoutPictureAndCloses_data()
{
    QTest::addColumn<QByteArray>("settings");

    QTest::newRow("no settings file") << QByteArray();
    // Bounds that would show the whole picture, were it visible.
    QTest::newRow("settings size the picture") << QByteArray("[PC]\nLeft=0\nTop=0\nWidth=625\nHeight=417\n");
}

void TestE2e::startsWithoutPictureAndCloses()
{
    QFETCH(QByteArray, settings);

    const QString Ini = FDir->filePath(IniName);
    if (!settings.isEmpty()) {
        QFile F(Ini);
        QVERIFY(F.open(QIODevice::WriteOnly));
        QCOMPARE(F.write(settings), settings.size());
    }
    StartProgram();
    if (QTest::currentTestFailed())
        return;

    const QImage Client = WaitForScreen(QStringLiteral("started"), StartedEmpty);
    QVERIFY(!Client.isNull());
    for (int I = 0; I < 6; ++I)
        QVERIFY2(DifferentFromBackground(Client, ButtonRect(I)) >= 100,
                 qPrintable(QStringLiteral("button %1 not drawn").arg(I + 1)));
    QVERIFY2(!IsGreen(Background(Client)), "the background is the classroom's green");
    QVERIFY2(DifferentFromBackground(Client, MapArea) == 0,
             qPrintable(QStringLiteral("the map is not plain background: %1 pixels differ, %2 of them green")
                            .arg(DifferentFromBackground(Client, MapArea))
                            .arg(Count(Client, MapArea, IsGreen))));

    Click(ButtonRect(5).center());
    ExpectCleanExit();
    if (settings.isEmpty()) {
        QVERIFY2(!QFile::exists(Ini), "Close wrote a settings file");
    } else {
        QFile F(Ini);
        QVERIFY(F.open(QIODevice::ReadOnly));
        QCOMPARE(F.readAll(), settings);
    }
}

void TestE2e::addDragSaveClose()
{
    StartProgram();
    if (QTest::currentTestFailed())
        return;

    const QImage Name = AddFirstComputer(*this, FIcon);
    if (QTest::currentTestFailed())
        return;

    // Pressed 10 right, 5 down inside the icon: the frame appears around it
    // and the icon stays where it was.
    const QRect FrameBefore(98, 48, 36, 47);
    QVERIFY(FX.Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), FWindow, QStringLiteral("110"),
                 QStringLiteral("55"), QStringLiteral("mousedown"), QStringLiteral("1")}));
    QImage C = WaitForScreen(QStringLiteral("pressed"), [&](const QImage& I) {
        return CarriedAt(I, FIcon, FrameBefore, {100, 50}, Background(I));
    });
    const bool Pressed = CarriedAt(C, FIcon, FrameBefore, {100, 50}, Background(C));

    const QPoint From(110, 55), To(140, 75);
    constexpr int Steps = 6;
    for (int S = 1; S <= Steps; ++S) {
        const QPoint P = From + (To - From) * S / Steps;
        FX.Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), FWindow, QString::number(P.x()),
             QString::number(P.y())});
        QTest::qWait(30);
    }
    const QRect FrameAfter(128, 68, 36, 47);
    C = WaitForScreen(QStringLiteral("dragged"), [&](const QImage& I) {
        return CarriedAt(I, FIcon, FrameAfter, {130, 70}, Background(I));
    });
    const bool Dragged = CarriedAt(C, FIcon, FrameAfter, {130, 70}, Background(C));
    // Released before any verdict, so that a failure leaves no button held.
    QVERIFY(FX.Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QVERIFY2(Pressed, "on the press the frame did not appear at (98, 48) around the unmoved icon");
    QVERIFY2(Dragged, "during the drag the frame and icon are not at (128, 68) and (130, 70)");

    // Dropped where the frame showed it; the frame gone and nothing left behind.
    ExpectDropped(*this, FIcon, Name);
    if (QTest::currentTestFailed())
        return;
    ExpectSaved(*this, FDir->filePath(IniName), ExpectedIni(128, 68, 36, 47));
    if (QTest::currentTestFailed())
        return;

    Click(ButtonRect(5).center());
    ExpectCleanExit();
}

void TestE2e::refusedAddLeavesMapAlone_data()
{
    RefusedAddRows();
}

void TestE2e::refusedAddLeavesMapAlone()
{
    QFETCH(TAnswers, answers);
    QFETCH(bool, error);

    StartProgram();
    if (QTest::currentTestFailed())
        return;
    const QImage Before = WaitForScreen(QStringLiteral("started"), StartedEmpty);
    QVERIFY(!Before.isNull());
    QVERIFY(StartedEmpty(Before));

    ExpectRefused(*this, answers, error, Before);
    if (QTest::currentTestFailed())
        return;

    // Still a working program: Save writes the untouched frame's geometry.
    ExpectSaved(*this, FDir->filePath(IniName), ExpectedIni(0, 0, 185, 41));
    if (QTest::currentTestFailed())
        return;
    // The click got through, so no modal dialog was open.
    QCOMPARE(FX.Windows(), QStringList{FWindow});

    Click(ButtonRect(5).center());
    ExpectCleanExit();
}

QTEST_GUILESS_MAIN(TestE2e)
#include "tst_e2e.moc"
