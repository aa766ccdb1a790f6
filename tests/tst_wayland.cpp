// The real labmap binary as a native Wayland client under a headless sway,
// driven through the compositor's own seat and checked on grim's
// screenshots and on the settings file it writes. The window's place is the
// compositor's choice; everything inside it must be as on X11.

#include <QtTest>

#include "wayland/WaylandSession.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace XTest;
using namespace WlTest;

namespace {

// Renamed, as in the X11 run: the settings file and the error box's title
// follow the executable's name.
const QString ExeName = QStringLiteral("classmap");
const QString IniName = QStringLiteral("classmap.ini");
const QString AppId = QStringLiteral("labmap");

const QSize Output(1024, 768);

// Sampled in the corner under the buttons, where no frame can be: one held
// at the window's top-left edge covers the usual sample.
QRgb UnderButtons(const QImage& Client)
{
    return Client.pixel(Client.width() - 2, Client.height() - 2);
}

} // namespace

class TestWayland : public QObject, private TScreenDriver
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addDragSaveClose_data();
    void addDragSaveClose();
    void closeEndsTheProgram();
    void refusedAddLeavesMapAlone_data();
    void refusedAddLeavesMapAlone();

private:
    void StartProgram();
    QPoint OnScreen(const QPoint& ClientPos) const;
    void Click(const QPoint& ClientPos) override;
    void AnswerDialogs(const TAnswers& Answers) override;
    void CloseErrorBox() override;
    void ExpectOnlyMainWindow() override;
    QProcess* Program() const override { return FSession.Program(); }
    void CloseCleanly();
    QImage Screenshot(const QString& Label);
    QImage WaitForScreen(const QString& Label, const std::function<bool(const QImage&)>& Pred) override;

    QImage FIcon;
    QTemporaryDir FSessionDir;
    TWaylandSession FSession;

    std::unique_ptr<QTemporaryDir> FDir;
    QString FProgramDir;
    QString FShotsDir;
    TView FWindow;
    int FShots = 0;
    QString FLastShot;
};

// ---- the compositor ---------------------------------------------------------

void TestWayland::initTestCase()
{
    QVERIFY(FSessionDir.isValid());
    const QString Bitmap = QFileInfo(QStringLiteral(LABMAP_EXE)).dir().filePath(QStringLiteral("AddPc.bmp"));
    FIcon = QImage(Bitmap).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(FIcon.size() == IconSize, qPrintable(Bitmap));
    QVERIFY2(Count(FIcon, FIcon.rect(), IsBluish) >= 100, "the computer picture has no blue screen to look for");

    const QString Started = FSession.Start(Output, FSessionDir.path());
    if (!Started.isEmpty())
        FSessionDir.setAutoRemove(false);
    QVERIFY2(Started.isEmpty(), qPrintable(Started));
}

// ---- one program per test --------------------------------------------------

void TestWayland::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // LABMAP_WAYLAND_SHOTS keeps the screenshots in a folder of one's choice.
    FShotsDir = qEnvironmentVariable("LABMAP_WAYLAND_SHOTS");
    if (FShotsDir.isEmpty())
        FShotsDir = FDir->filePath(QStringLiteral("shots"));
    else
        FShotsDir = QDir(FShotsDir).filePath(QStringLiteral("%1 %2").arg(QLatin1String(QTest::currentTestFunction()),
                                                                            QLatin1String(QTest::currentDataTag())).trimmed());
    QVERIFY(QDir().mkpath(FShotsDir));
    FShots = 0;
    FLastShot.clear();
    FWindow = TView();
}

void TestWayland::cleanup()
{
    if (QTest::currentTestFailed()) {
        Screenshot(QStringLiteral("failure"));
        // The seat outlives this test: no button may stay held for the next.
        FSession.Release(1);
        FDir->setAutoRemove(false);
        FSessionDir.setAutoRemove(false);
        qWarning("%s", qPrintable(QStringLiteral("screenshots and the program's folder kept in %1, sway's log in %2")
                                      .arg(FDir->path(), FSessionDir.path())));
    }
    const QByteArray Err = FSession.StopProgram();
    if (QTest::currentTestFailed() && !Err.isEmpty())
        qWarning("%s", qPrintable(QStringLiteral("the program's stderr:\n%1").arg(QString::fromLocal8Bit(Err))));
}

void TestWayland::StartProgram()
{
    FProgramDir = FDir->filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(FProgramDir));
    const QString Copied = CopyProgram(QStringLiteral(LABMAP_EXE), FProgramDir, ExeName);
    QVERIFY2(Copied.isEmpty(), qPrintable(Copied));
    const QString Exe = QDir(FProgramDir).filePath(ExeName);
    const QString Elsewhere = FDir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(Elsewhere));
    // The program's user must reach its folder and write the settings there.
    QVERIFY(QFile::setPermissions(FDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(FSession.GiveToUser(FProgramDir));
    QVERIFY(FSession.GiveToUser(Elsewhere));

    // Started from another folder: the settings file belongs beside the
    // executable, not in the working directory.
    const QString Started = FSession.StartProgram(Exe, {}, Elsewhere);
    QVERIFY2(Started.isEmpty(), qPrintable(Started));

    FWindow = FSession.WaitForView(QStringLiteral("Form1"));
    QVERIFY2(FWindow.Id, "no toplevel titled Form1 in the compositor's tree");
    QCOMPARE(FWindow.AppId, AppId);
    QVERIFY2(FWindow.Floating, "the window is tiled: the floating rule did not match its app_id");
    QCOMPARE(FWindow.Client.size(), ClientSize);
    QVERIFY2(QRect(QPoint(0, 0), Output).contains(FWindow.Client),
             qPrintable(QStringLiteral("the window (%1, %2) does not fit on the output").arg(FWindow.Client.x()).arg(FWindow.Client.y())));
}

QPoint TestWayland::OnScreen(const QPoint& ClientPos) const
{
    return FWindow.Client.topLeft() + ClientPos;
}

void TestWayland::Click(const QPoint& ClientPos)
{
    QVERIFY(FSession.Click(OnScreen(ClientPos)));
}

void TestWayland::AnswerDialogs(const TAnswers& Answers)
{
    for (const TAnswer& A : Answers) {
        const QString Failed = A.Text ? FSession.AnswerDialog(A.Dialog, *A.Text)
                                      : FSession.AnswerDialog(A.Dialog, std::nullopt, QStringLiteral("Escape"));
        QVERIFY2(Failed.isEmpty(), qPrintable(Failed));
    }
}

// Close ends the program by itself, cleanly.
void TestWayland::CloseCleanly()
{
    Click(ButtonRect(5).center());
    const QString Exit = FSession.WaitForCleanExit();
    QVERIFY2(Exit.isEmpty(), qPrintable(Exit));
}

// The error box is titled after the renamed executable, and leaves the
// compositor's tree once dismissed.
void TestWayland::CloseErrorBox()
{
    const QString Failed = FSession.AnswerDialog(ExeName, std::nullopt);
    QVERIFY2(Failed.isEmpty(), qPrintable(Failed));
}

// A dialog wrongly asked next would hold the keyboard; the main window
// holds it again, and it is the only window in the compositor's tree.
void TestWayland::ExpectOnlyMainWindow()
{
    QVERIFY2(FSession.WaitForFocus(FWindow.Id), "the main window did not get the keyboard back");
    for (const TView& V : FSession.Views())
        QVERIFY2(V.Id == FWindow.Id, qPrintable(QStringLiteral("unexpected window \"%1\"").arg(V.Title)));
}

// The whole output is kept on disk for diagnosis; the client area is returned.
QImage TestWayland::Screenshot(const QString& Label)
{
    FLastShot = QDir(FShotsDir).filePath(QStringLiteral("%1-%2.png").arg(++FShots, 2, 10, QLatin1Char('0')).arg(Label));
    const QImage Screen = FSession.Screenshot(FLastShot);
    return Screen.isNull() || !FWindow.Id ? Screen : Screen.copy(FWindow.Client);
}

// Repaints lag behind input: look again until the screen shows the expected
// state or the wait runs out; the last look is returned either way.
QImage TestWayland::WaitForScreen(const QString& Label, const std::function<bool(const QImage&)>& Pred)
{
    QImage Shot;
    (void)QTest::qWaitFor(
        [&] {
            Shot = Screenshot(Label);
            return !Shot.isNull() && Pred(Shot);
        },
        WaitMs);
    if (Shot.isNull() || !Pred(Shot))
        qWarning("%s", qPrintable(QStringLiteral("screen not as expected: %1").arg(FLastShot)));
    return Shot;
}

// ---- the tests -------------------------------------------------------------

using TPath = QList<QPoint>;

void TestWayland::addDragSaveClose_data()
{
    // Where the pointer goes after the press at (110, 55), in the window's
    // coordinates; every path ends at (140, 75).
    QTest::addColumn<TPath>("path");

    QTest::newRow("straight") << TPath{{140, 75}};
    // The compositor keeps the pointer with the window while the button is
    // held, wherever it goes.
    QTest::newRow("out of the window and back") << TPath{{-60, 55}, {-60, -40}, {140, 75}};
}

void TestWayland::addDragSaveClose()
{
    QFETCH(TPath, path);

    StartProgram();
    if (QTest::currentTestFailed())
        return;
    const QImage Started = WaitForScreen(QStringLiteral("started"), [](const QImage& I) {
        for (int B = 0; B < 6; ++B)
            if (DifferentFromBackground(I, ButtonRect(B)) < 100)
                return false;
        return DifferentFromBackground(I, MapArea) == 0;
    });
    QVERIFY2(DifferentFromBackground(Started, MapArea) == 0, "the map is not plain background at start");

    const QImage Name = AddFirstComputer(*this, FIcon);
    if (QTest::currentTestFailed())
        return;

    // Pressed 10 right, 5 down inside the icon: the frame appears around it
    // and the icon stays where it was.
    const QRect FrameBefore(98, 48, 36, 47);
    QVERIFY(FSession.Move(OnScreen({110, 55})));
    QVERIFY(FSession.Press(1));
    QImage C = WaitForScreen(QStringLiteral("pressed"), [&](const QImage& I) {
        return CarriedAt(I, FIcon, FrameBefore, {100, 50}, UnderButtons(I));
    });
    const bool Pressed = CarriedAt(C, FIcon, FrameBefore, {100, 50}, UnderButtons(C));

    constexpr int Steps = 6;
    bool Moved = true;
    bool Followed = true;
    QPoint From(110, 55);
    for (const QPoint& To : path) {
        for (int S = 1; S <= Steps; ++S) {
            Moved = FSession.Move(OnScreen(From + (To - From) * S / Steps)) && Moved;
            QTest::qWait(30);
        }
        From = To;
        // With the pointer off the window, the frame waits at the edge it
        // met, whole, so that what it carries cannot be lost off the map.
        QRect Edge = FrameBefore.translated(To - QPoint(110, 55));
        if (!QRect(0, 0, 625, 463).contains(Edge)) {
            Edge.moveTo(std::clamp(Edge.left(), 0, 625 - Edge.width()), std::clamp(Edge.top(), 0, 463 - Edge.height()));
            C = WaitForScreen(QStringLiteral("outside"), [&](const QImage& I) { return FrameAt(I, Edge, UnderButtons(I)); });
            Followed = FrameAt(C, Edge, UnderButtons(C)) && Followed;
        }
    }
    const QRect FrameAfter(128, 68, 36, 47);
    C = WaitForScreen(QStringLiteral("dragged"), [&](const QImage& I) {
        return CarriedAt(I, FIcon, FrameAfter, {130, 70}, UnderButtons(I));
    });
    const bool Dragged = CarriedAt(C, FIcon, FrameAfter, {130, 70}, UnderButtons(C));
    // Released before any verdict, so that a failure leaves no button held.
    QVERIFY(FSession.Release(1));
    QVERIFY(Moved);
    QVERIFY2(Followed, "with the pointer outside, the frame did not wait whole at the window's edge");
    QVERIFY2(Pressed, "on the press the frame did not appear at (98, 48) around the unmoved icon");
    QVERIFY2(Dragged, "during the drag the frame and icon are not at (128, 68) and (130, 70)");

    // Dropped where the frame showed it; the frame gone and nothing left behind.
    ExpectDropped(*this, FIcon, Name);
    if (QTest::currentTestFailed())
        return;
    ExpectSaved(*this, QDir(FProgramDir).filePath(IniName), ExpectedIni(128, 68, 36, 47));
    if (QTest::currentTestFailed())
        return;

    CloseCleanly();
}

// Ending the Wayland connection can hang in the toolkit's teardown, now and
// then: Close must end the program every time, so it is tried a few times.
void TestWayland::closeEndsTheProgram()
{
    constexpr int Runs = 8;
    for (int Run = 1; Run <= Runs; ++Run) {
        StartProgram();
        if (QTest::currentTestFailed())
            return;
        const QImage Shown = WaitForScreen(QStringLiteral("started"), [](const QImage& I) {
            return DifferentFromBackground(I, ButtonRect(5)) >= 100;
        });
        QVERIFY2(DifferentFromBackground(Shown, ButtonRect(5)) >= 100, "the Close button is not drawn");
        Click(ButtonRect(5).center());
        const QString Exit = FSession.WaitForCleanExit();
        QVERIFY2(Exit.isEmpty(), qPrintable(QStringLiteral("run %1 of %2: %3").arg(Run).arg(Runs).arg(Exit)));
        QVERIFY(QDir(FProgramDir).removeRecursively());
    }
}

void TestWayland::refusedAddLeavesMapAlone_data()
{
    RefusedAddRows();
}

void TestWayland::refusedAddLeavesMapAlone()
{
    QFETCH(TAnswers, answers);
    QFETCH(bool, error);

    StartProgram();
    if (QTest::currentTestFailed())
        return;
    const QImage Before = WaitForScreen(QStringLiteral("started"), [](const QImage& I) {
        return DifferentFromBackground(I, MapArea) == 0 && DifferentFromBackground(I, ButtonRect(0)) >= 100;
    });
    QVERIFY(!Before.isNull());

    ExpectRefused(*this, answers, error, Before);
    if (QTest::currentTestFailed())
        return;

    // Still a working program: Save writes the untouched frame's geometry.
    ExpectSaved(*this, QDir(FProgramDir).filePath(IniName), ExpectedIni(0, 0, 185, 41));
    if (QTest::currentTestFailed())
        return;

    CloseCleanly();
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
