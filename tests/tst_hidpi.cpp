// The real labmap binary under Xvfb at Qt scale factors 1 and 2: the window,
// its buttons, an added icon and its name all grow by the same factor, and
// the icon is its bitmap with every pixel repeated, not a blurred enlargement.

#include "XSession.h"

using namespace XTest;

class TestHiDpi : public QObject, private TXSuite
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scalesTogether_data();
    void scalesTogether();
};

void TestHiDpi::initTestCase()
{
    // Room for the window at twice its size.
    InitSuite(QStringLiteral(LABMAP_EXE), QSize(2048, 1536));
}

void TestHiDpi::init()
{
    InitTest();
}

void TestHiDpi::cleanup()
{
    CleanupTest();
}

void TestHiDpi::scalesTogether_data()
{
    QTest::addColumn<int>("scale");

    QTest::newRow("1x") << 1;
    QTest::newRow("2x") << 2;
}

void TestHiDpi::scalesTogether()
{
    QFETCH(int, scale);

    QProcessEnvironment Scale;
    Scale.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    StartProgram(QStringLiteral("labmap"), QString(), Scale, scale);
    if (QTest::currentTestFailed())
        return;
    const QString Window = FWindow;

    // Place and size both scale; no window manager moves it.
    const QRect Client = FX.Geometry(Window);
    QCOMPARE(Client, Scaled(QRect(QPoint(192, 107), ClientSize), scale));

    QImage C = FShots->WaitFor(QStringLiteral("started"), [scale](const QImage& I) { return ButtonsDrawn(I, scale); });
    QVERIFY(!C.isNull());
    for (int I = 0; I < 6; ++I) {
        // Searched well beyond the button, short of its neighbours.
        const QRect Designed = Scaled(ButtonRect(I), scale);
        const QRect Drawn = Extent(C, Designed.adjusted(-8 * scale, -8 * scale, 8 * scale, 8 * scale),
                                   [Bg = Background(C)](QRgb P) { return P != Bg; });
        QVERIFY2(Drawn == Designed, qPrintable(QStringLiteral("button %1 drawn at %2,%3 %4x%5")
                                                   .arg(I + 1)
                                                   .arg(Drawn.x())
                                                   .arg(Drawn.y())
                                                   .arg(Drawn.width())
                                                   .arg(Drawn.height())));
        // The caption grows with its button.
        const QRect Caption = Extent(C, Designed.adjusted(2 * scale, 2 * scale, -2 * scale, -2 * scale), IsDark);
        QVERIFY2(Caption.height() >= 6 * scale && Caption.height() <= 12 * scale,
                 qPrintable(QStringLiteral("button %1's caption is %2 pixels high").arg(I + 1).arg(Caption.height())));
    }

    const QPoint AddAt = Scaled(ButtonRect(0), scale).center();
    QVERIFY(FX.Click(Window, AddAt));
    const QString Error = FX.AnswerDialogs(AddAnswers(QStringLiteral("PC1"), {100, 50}));
    QVERIFY2(Error.isEmpty(), qPrintable(Error));

    // The bitmap with each pixel repeated scale x scale times: as sharp as
    // a 32 x 32 picture can be at this size.
    const QRect Icon = Scaled(QRect(QPoint(100, 50), IconSize), scale);
    const QImage Expected = FIcon.scaled(IconSize * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QRect Map = Scaled(MapArea, scale);
    const auto IconShown = [&](const QImage& I) {
        return SamePixels(I.copy(Icon), Expected) && Count(I, Map, IsBluish, Icon) == 0;
    };
    C = FShots->WaitFor(QStringLiteral("added"), IconShown);
    QVERIFY2(SamePixels(C.copy(Icon), Expected), qPrintable(QStringLiteral("the icon at %1,%2 is not the bitmap enlarged %3 times: %4")
                                                                 .arg(Icon.x())
                                                                 .arg(Icon.y())
                                                                 .arg(scale)
                                                                 .arg(FShots->Last())));
    QVERIFY2(Count(C, Map, IsBluish, Icon) == 0, "the icon's blue screen shows elsewhere too");

    // The name: written right under the icon, its letters grown too.
    const QRect Name = Extent(C, Map, IsDark, Icon);
    QVERIFY2(!Name.isNull(), "no name on the map");
    QVERIFY2(Name.left() >= Icon.left() && Name.left() <= Icon.left() + 2 * scale,
             qPrintable(QStringLiteral("the name starts at x=%1").arg(Name.left())));
    QVERIFY2(Name.top() >= Icon.bottom() && Name.bottom() <= Icon.bottom() + 16 * scale,
             qPrintable(QStringLiteral("the name spans y=%1..%2").arg(Name.top()).arg(Name.bottom())));
    QVERIFY2(Name.height() >= 6 * scale && Name.height() <= 12 * scale,
             qPrintable(QStringLiteral("the name is %1 pixels high").arg(Name.height())));

    const QPoint CloseAt = Scaled(ButtonRect(5), scale).center();
    QVERIFY(FX.Click(Window, CloseAt));
    const QString Exit = FX.WaitForCleanExit();
    QVERIFY2(Exit.isEmpty(), qPrintable(Exit));
}

QTEST_GUILESS_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
