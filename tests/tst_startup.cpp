// Start-up: the real program where no window system can be reached says so
// in one line and ends with status 1, neither aborting nor dumping core; work
// put off until the first frame waits for the main form to paint it; the
// window icon is the installed one, its large size following the first frame.

#include "app/Identity.h"
#include "vcl/Vcl.h"

#include <QApplication>
#include <QIcon>
#include <QProcess>
#include <QtTest>

namespace {

// A fresh application object, as the entry makes it, next to QtTest's
// QApplication, so no case inherits another's main form or painted frame.
class TFreshApplication
{
public:
    TApplication* operator->() { return &FApp; }

private:
    int FArgc = 0;
    char* FArgv[1] = {nullptr};
    TApplication FApp{FArgc, FArgv};
};

}  // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void noDisplayIsSaid_data();
    void noDisplayIsSaid();
    void workWaitsForFirstFrame_data();
    void workWaitsForFirstFrame();
    void windowIcon();
};

void TestStartup::noDisplayIsSaid_data()
{
    QTest::addColumn<QString>("Display");  // empty: unset
    QTest::addColumn<QString>("Reason");
    QTest::addRow("no display set") << QString() << QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    // No server listens there: the connection itself fails.
    QTest::addRow("display refuses") << QStringLiteral(":64999") << QStringLiteral("the display refused the connection (DISPLAY=:64999)");
}

void TestStartup::noDisplayIsSaid()
{
    QFETCH(QString, Display);
    QFETCH(QString, Reason);
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_FATAL_WARNINGS"})
        Env.remove(QLatin1String(Name));
    if (!Display.isEmpty())
        Env.insert(QStringLiteral("DISPLAY"), Display);
    QProcess Program;
    Program.setProcessEnvironment(Env);
    Program.start(QStringLiteral(LABMAP_EXE), {});
    QVERIFY2(Program.waitForFinished(60000), "the program did not end");
    const QString Err = QString::fromLocal8Bit(Program.readAllStandardError());
    QCOMPARE(Program.exitStatus(), QProcess::NormalExit);  // no abort, no core
    QCOMPARE(Program.exitCode(), 1);
    QCOMPARE(Err, QStringLiteral("labmap: cannot open a display: %1\n").arg(Reason));
}

void TestStartup::workWaitsForFirstFrame_data()
{
    QTest::addColumn<bool>("AskedAfterFrame");
    QTest::addRow("asked before the frame") << false;
    QTest::addRow("asked after the frame") << true;
}

void TestStartup::workWaitsForFirstFrame()
{
    QFETCH(bool, AskedAfterFrame);
    TFreshApplication App;
    TForm* Main = nullptr;
    App->CreateForm(Main);
    TForm* Other = new TForm(Application);
    Main->SetBounds(10, 10, 200, 150);
    Other->SetBounds(300, 10, 200, 150);
    bool MainPainted = false;
    int Ran = 0;
    bool PaintedWhenRan = false;
    struct TPaintSpy : QObject
    {
        bool* Painted;
        explicit TPaintSpy(bool* P) : Painted(P) {}
        bool eventFilter(QObject*, QEvent* E) override
        {
            if (E->type() == QEvent::Paint)
                *Painted = true;
            return false;
        }
    } Spy(&MainPainted);
    Main->Handle()->installEventFilter(&Spy);
    const auto Work = [&] {
        ++Ran;
        PaintedWhenRan = MainPainted;
    };

    if (!AskedAfterFrame)
        App->AfterFirstFrame(Work);
    // Another form's frame is not the main form's.
    Other->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Other->Handle()));
    QTest::qWait(50);
    QCOMPARE(Ran, 0);

    Main->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Main->Handle()));
    QTRY_VERIFY(MainPainted);
    if (AskedAfterFrame)
        App->AfterFirstFrame(Work);
    QTRY_COMPARE(Ran, 1);
    QVERIFY(PaintedWhenRan);
    // Later frames do not run it again.
    Main->Handle()->repaint();
    QTest::qWait(50);
    QCOMPARE(Ran, 1);
}

void TestStartup::windowIcon()
{
    TFreshApplication App;
    SetProgramIdentity(*Application);
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("labmap"));
    const auto Pixels = [](const QImage& Image) { return Image.convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    const QIcon Small = App->Icon();
    QCOMPARE(Small.availableSizes(), QList<QSize>{QSize(32, 32)});
    QCOMPARE(Pixels(Small.pixmap(32, 32).toImage()), Pixels(QImage(QStringLiteral(LABMAP_SOURCE_DIR "/resources/labmap.png"))));

    TForm* Main = nullptr;
    App->CreateForm(Main);
    Main->SetBounds(10, 10, 200, 150);
    Main->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Main->Handle()));
    QTRY_COMPARE(App->Icon().availableSizes().size(), 2);
    QCOMPARE(App->Icon().availableSizes(), (QList<QSize>{QSize(32, 32), QSize(256, 256)}));
    // The small size is the one set at first, not decoded again.
    QCOMPARE(App->Icon().pixmap(32, 32).cacheKey(), Small.pixmap(32, 32).cacheKey());
    QCOMPARE(Pixels(App->Icon().pixmap(256, 256).toImage()),
             Pixels(QImage(QStringLiteral(LABMAP_SOURCE_DIR "/resources/labmap-256.png"))));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
