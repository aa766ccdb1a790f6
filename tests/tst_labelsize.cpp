// A computer's name, drawn by the real labmap binary under Xvfb at Qt scale
// factors 1 and 2: every glyph lies inside the label, whichever font
// supplies it (Chinese comes from the CJK fallback, which is taller than
// the Latin family), with a clear row above and below, so that nothing is
// clipped. The label's bounds are read as a screen reader reads them.

#include "AtSpiSession.h"

using namespace XTest;

class TestLabelSize : public QObject, private TAtSpiSuite
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nameFitsItsLabel_data();
    void nameFitsItsLabel();
};

void TestLabelSize::initTestCase()
{
    InitSuite(QStringLiteral(LABMAP_EXE), QSize(2048, 1536));
}

void TestLabelSize::init()
{
    InitTest();
}

void TestLabelSize::cleanup()
{
    CleanupTest();
}

void TestLabelSize::nameFitsItsLabel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("scale");

    for (int Scale : {1, 2}) {
        const QByteArray At = QByteArray::number(Scale) + "x";
        QTest::newRow("Chinese and digits, " + At) << QStringLiteral("電腦03") << Scale;
        QTest::newRow("Latin, " + At) << QStringLiteral("PC01") << Scale;
        QTest::newRow("Latin descenders around Chinese, " + At) << QStringLiteral("Ab電腦gy") << Scale;
    }
}

void TestLabelSize::nameFitsItsLabel()
{
    QFETCH(QString, name);
    QFETCH(int, scale);

    QProcessEnvironment Scale;
    Scale.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    QString Window;
    const QString Started = StartProgram(Window, Scale);
    QVERIFY2(Started.isEmpty(), qPrintable(Started));
    const QRect Client = FX.Geometry(Window);
    QCOMPARE(Client.size(), ClientSize * scale);

    const QPoint AddAt = Scaled(ButtonRect(0), scale).center();
    QVERIFY(FX.Click(Window, AddAt));
    const QString Answered = FBus.AnswerDialogs(QStringLiteral("labmap"), AddAnswers(name, {100, 50}));
    QVERIFY2(Answered.isEmpty(), qPrintable(Answered));

    // The label's bounds, in the logical pixels Qt reports them in: the
    // window reads as its designed size whatever the scale.
    QString Text;
    const auto LabelRead = [&](const TAccessibleTree& T) {
        return !T.isEmpty() && T[0].Extents.size() == ClientSize && FindRows(T, QStringLiteral("label"), name).size() == 1;
    };
    const TAccessibleTree T = FBus.WaitForTree(QStringLiteral("labmap"), LabelRead, &Text);
    QVERIFY2(LabelRead(T), qPrintable(QStringLiteral("no label named %1 in:\n%2").arg(name, Text)));
    const QRect Logical = T[FindRows(T, QStringLiteral("label"), name).first()].Extents;
    // Placed as ever: under the icon, at its left.
    QCOMPARE(Logical.topLeft(), QPoint(100, 50 + IconSize.height()));
    const QRect Label = Scaled(Logical, scale);
    const QRect Icon = Scaled(QRect(QPoint(100, 50), IconSize), scale);

    // The ink: whatever differs from the window's background near the
    // label, the icon above it aside.
    TShots Shots(FX, FDir->filePath(QStringLiteral("shots")));
    Shots.SetArea(Client);
    const QRect Near = Label.adjusted(-8 * scale, -8 * scale, 8 * scale, 8 * scale);
    const auto Ink = [&](const QImage& C) { return Extent(C, Near, [Bg = Background(C)](QRgb P) { return P != Bg; }, Icon); };
    const QImage C = Shots.WaitFor(QStringLiteral("added"), [&](const QImage& I) { return !Ink(I).isNull(); });
    const QRect Drawn = Ink(C);
    const QString Where = QStringLiteral("ink at %1,%2 %3x%4, label at %5,%6 %7x%8: %9")
                              .arg(Drawn.x())
                              .arg(Drawn.y())
                              .arg(Drawn.width())
                              .arg(Drawn.height())
                              .arg(Label.x())
                              .arg(Label.y())
                              .arg(Label.width())
                              .arg(Label.height())
                              .arg(Shots.Last());
    QVERIFY2(!Drawn.isNull(), qPrintable(QStringLiteral("the name is not drawn: ") + Where));
    QVERIFY2(Label.contains(Drawn), qPrintable(QStringLiteral("the name is drawn outside its label: ") + Where));
    // Clipped glyphs would reach the label's edge.
    QVERIFY2(Drawn.top() > Label.top(), qPrintable(QStringLiteral("no clear row above the name: ") + Where));
    QVERIFY2(Drawn.bottom() < Label.bottom(), qPrintable(QStringLiteral("no clear row below the name: ") + Where));
    // The window's font keeps its designed pixel height: the label grows
    // to hold the glyphs, not the glyphs to fill a taller label.
    QVERIFY2(Drawn.height() <= 16 * scale, qPrintable(QStringLiteral("the name is drawn too large: ") + Where));
}

QTEST_GUILESS_MAIN(TestLabelSize)
#include "tst_labelsize.moc"
