// The real labmap binary under Xvfb at Qt scale factors 1 and 2: the window,
// its buttons, an added icon and its name all grow by the same factor, and
// the icon is its bitmap with every pixel repeated, not a blurred enlargement.

#include "XSession.h"

using namespace XTest;

class TestHiDpi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scalesTogether_data();
    void scalesTogether();

private:
    QTemporaryDir FLogDir;
    TXSession FX;
    QImage FIcon;
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestHiDpi::initTestCase()
{
    QVERIFY(FLogDir.isValid());
    const QString Bitmap = QFileInfo(QStringLiteral(LABMAP_EXE)).dir().filePath(QStringLiteral("AddPc.bmp"));
    FIcon = QImage(Bitmap).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(FIcon.size() == IconSize, qPrintable(Bitmap));
    QVERIFY2(Count(FIcon, FIcon.rect(), IsBluish) >= 100, "the computer picture has no blue screen to look for");
    // Room for the window at twice its size.
    const QString Error = FX.Start(QSize(2048, 1536), FLogDir.filePath(QStringLiteral("xvfb.log")));
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
}

void TestHiDpi::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestHiDpi::cleanup()
{
    if (QTest::currentTestFailed()) {
        (void)FX.Screenshot(FDir->filePath(QStringLiteral("failure.png")));
        FX.Xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        FDir->setAutoRemove(false);
        qWarning("%s", qPrintable(QStringLiteral("screenshots kept in %1").arg(FDir->path())));
    }
    const QByteArray Err = FX.StopProgram();
    if (QTest::currentTestFailed() && !Err.isEmpty())
        qWarning("%s", qPrintable(QStringLiteral("the program's stderr:\n%1").arg(QString::fromLocal8Bit(Err))));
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

    const QString Copied = CopyProgram(QStringLiteral(LABMAP_EXE), FDir->path());
    QVERIFY2(Copied.isEmpty(), qPrintable(Copied));
    QProcessEnvironment Scale;
    Scale.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    QString Window;
    const QString Started = FX.StartCopy(FDir->path(), QStringLiteral("labmap"), Window, QString(), Scale);
    QVERIFY2(Started.isEmpty(), qPrintable(Started));

    // Place and size both scale; no window manager moves it.
    const QRect Client = FX.Geometry(Window);
    QCOMPARE(Client, Scaled(QRect(QPoint(192, 107), ClientSize), scale));

    TShots Shots(FX, FDir->filePath(QStringLiteral("shots")));
    Shots.SetArea(Client);
    QImage C = Shots.WaitFor(QStringLiteral("started"), [scale](const QImage& I) { return ButtonsDrawn(I, scale); });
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
    for (const auto& [Title, Text] : {std::pair{QStringLiteral("新增"), QStringLiteral("PC1")},
                                      std::pair{QStringLiteral("X"), QStringLiteral("100")},
                                      std::pair{QStringLiteral("Y"), QStringLiteral("50")}}) {
        const QString Error = FX.AnswerDialog(Title, Text);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
    }

    // The bitmap with each pixel repeated scale x scale times: as sharp as
    // a 32 x 32 picture can be at this size.
    const QRect Icon = Scaled(QRect(QPoint(100, 50), IconSize), scale);
    const QImage Expected = FIcon.scaled(IconSize * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QRect Map = Scaled(MapArea, scale);
    const auto IconShown = [&](const QImage& I) {
        return SamePixels(I.copy(Icon), Expected) && Count(I, Map, IsBluish, Icon) == 0;
    };
    C = Shots.WaitFor(QStringLiteral("added"), IconShown);
    QVERIFY2(SamePixels(C.copy(Icon), Expected), qPrintable(QStringLiteral("the icon at %1,%2 is not the bitmap enlarged %3 times: %4")
                                                                 .arg(Icon.x())
                                                                 .arg(Icon.y())
                                                                 .arg(scale)
                                                                 .arg(Shots.Last())));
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
