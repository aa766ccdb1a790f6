// The real labmap binary as a screen reader sees it over AT-SPI: the
// computers on the map, which their window paints and which have no
// widgets, are accessible objects of their own, named, placed and kept in
// step as they are added and dragged; hidden parts of the window are not
// shown to the reader.

#include "AtSpiSession.h"

using namespace XTest;

namespace {

const QString App = QStringLiteral("labmap");

// One object of that role and name, a child of the window itself.
bool OnWindow(const TAccessibleTree& T, const QString& Role, const QString& Name, const QRect& Extents)
{
    const QList<int> Rows = FindRows(T, Role, Name);
    return Rows.size() == 1 && T[Rows[0]].Depth == 1 && T[Rows[0]].Extents == Extents && T[Rows[0]].Visible();
}

// A computer's icon and its name label, top left at Icon, in the window.
bool ComputerOnWindow(const TAccessibleTree& T, const QString& Name, const QPoint& Icon)
{
    const QList<int> Labels = FindRows(T, QStringLiteral("label"), Name);
    return OnWindow(T, QStringLiteral("image"), Name, QRect(Icon, IconSize)) && Labels.size() == 1
           && T[Labels[0]].Depth == 1 && T[Labels[0]].Visible()
           && T[Labels[0]].Extents.topLeft() == Icon + QPoint(0, IconSize.height())
           && !T[Labels[0]].Extents.isEmpty();
}

// Nothing the window hides is shown to the reader: neither the classroom
// picture nor the drag frame while no drag is on.
bool NothingHiddenShown(const TAccessibleTree& T)
{
    for (const TAccessibleRow& R : T)
        if (R.Name == QLatin1String("Image1") || (R.Role == QLatin1String("panel") && R.Visible()))
            return false;
    return true;
}

}  // namespace

class TestAccessibility : public QObject, private TAtSpiSuite
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void computersAsAScreenReaderSeesThem();
    void readerIsToldOfEveryChange();

private:
    QString StartProgram();
    void Add(const QString& Window, const QString& Name, const QPoint& At);
    void PressAndDrag(const QString& Window);
    void Close(const QString& Window);
};

void TestAccessibility::initTestCase()
{
    InitSuite(QStringLiteral(LABMAP_EXE), QSize(1024, 768));
}

void TestAccessibility::init()
{
    InitTest();
}

void TestAccessibility::cleanup()
{
    CleanupTest();
}

// The window's id, or empty (the test has failed).
QString TestAccessibility::StartProgram()
{
    QString Window;
    const QString Started = TAtSpiSuite::StartProgram(Window);
    if (!Started.isEmpty()) {
        QTest::qFail(qPrintable(Started), __FILE__, __LINE__);
        return QString();
    }
    return Window;
}

// The drag of the map's commands: pressed at (10, 5) inside the icon at
// (100, 50), moved 30 right and 20 down with the left button held.
void TestAccessibility::PressAndDrag(const QString& Window)
{
    QVERIFY(FX.Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), Window, QStringLiteral("110"),
                    QStringLiteral("55"), QStringLiteral("mousedown"), QStringLiteral("1")}));
    const QPoint From(110, 55), To(140, 75);
    constexpr int Steps = 6;
    for (int S = 1; S <= Steps; ++S) {
        const QPoint P = From + (To - From) * S / Steps;
        FX.Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), Window, QString::number(P.x()), QString::number(P.y())});
        QTest::qWait(30);
    }
}

void TestAccessibility::Close(const QString& Window)
{
    const QPoint CloseAt = ButtonRect(5).center();
    QVERIFY(FX.Click(Window, CloseAt));
    const QString Exit = FX.WaitForCleanExit();
    QVERIFY2(Exit.isEmpty(), qPrintable(Exit));
}

void TestAccessibility::Add(const QString& Window, const QString& Name, const QPoint& At)
{
    const QPoint AddAt = ButtonRect(0).center();
    QVERIFY(FX.Click(Window, AddAt));
    const QString Error = FBus.AnswerDialogs(App, AddAnswers(Name, At));
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
}

void TestAccessibility::computersAsAScreenReaderSeesThem()
{
    const QString Window = StartProgram();
    if (Window.isEmpty())
        return;

    // The window and its buttons, as Qt makes them accessible; nothing on
    // the map yet, and nothing hidden.
    const auto WindowRead = [](const TAccessibleTree& T) {
        if (T.isEmpty() || T[0].Name != QLatin1String("Form1") || T[0].Extents != QRect(QPoint(0, 0), ClientSize))
            return false;
        for (int I = 0; I < 6; ++I) {
            static const char* const Captions[] = {"Add", "Delete", "Reset", "Save", "Load", "Close"};
            if (!OnWindow(T, QStringLiteral("push button"), QLatin1String(Captions[I]), ButtonRect(I)))
                return false;
        }
        return true;
    };
    QString Text;
    TAccessibleTree T = FBus.WaitForTree(App, WindowRead, &Text);
    QVERIFY2(WindowRead(T), qPrintable(QStringLiteral("the window as read:\n%1").arg(Text)));
    QVERIFY2(NothingHiddenShown(T), qPrintable(Describe(T)));
    for (const TAccessibleRow& R : T)
        QVERIFY2(R.Role != QLatin1String("image") && R.Role != QLatin1String("label"), qPrintable(Describe(T)));

    Add(Window, QStringLiteral("PC1"), QPoint(100, 50));
    if (QTest::currentTestFailed())
        return;
    T = FBus.WaitForTree(App, [](const TAccessibleTree& T) { return ComputerOnWindow(T, QStringLiteral("PC1"), {100, 50}); }, &Text);
    QVERIFY2(ComputerOnWindow(T, QStringLiteral("PC1"), {100, 50}), qPrintable(QStringLiteral("after Add PC1 100 50:\n%1").arg(Text)));
    QVERIFY2(NothingHiddenShown(T), qPrintable(Describe(T)));

    Add(Window, QStringLiteral("電腦03"), QPoint(300, 200));
    if (QTest::currentTestFailed())
        return;
    const auto BothAdded = [](const TAccessibleTree& T) {
        return ComputerOnWindow(T, QStringLiteral("PC1"), {100, 50}) && ComputerOnWindow(T, QStringLiteral("電腦03"), {300, 200});
    };
    T = FBus.WaitForTree(App, BothAdded, &Text);
    QVERIFY2(BothAdded(T), qPrintable(QStringLiteral("after a second Add:\n%1").arg(Text)));
    // LABMAP_SHOW_TREE=1 prints what a screen reader reads here.
    if (qEnvironmentVariableIsSet("LABMAP_SHOW_TREE"))
        qInfo().noquote() << "after two Adds:\n" + Text;
    QVERIFY2(NothingHiddenShown(T), qPrintable(Describe(T)));

    // The icon and its name travel inside the drag frame, and the reader
    // follows them there.
    PressAndDrag(Window);
    const auto InFrame = [](const TAccessibleTree& T) {
        const QList<int> Frames = FindRows(T, QStringLiteral("panel"), QString());
        const QList<int> Icons = FindRows(T, QStringLiteral("image"), QStringLiteral("PC1"));
        const QList<int> Labels = FindRows(T, QStringLiteral("label"), QStringLiteral("PC1"));
        return Frames.size() == 1 && T[Frames[0]].Visible() && T[Frames[0]].Extents == QRect(128, 68, 36, 47)
               && Icons.size() == 1 && ParentRow(T, Icons[0]) == Frames[0] && T[Icons[0]].Extents == QRect(QPoint(130, 70), IconSize)
               && Labels.size() == 1 && ParentRow(T, Labels[0]) == Frames[0] && T[Labels[0]].Extents.topLeft() == QPoint(130, 102)
               && ComputerOnWindow(T, QStringLiteral("電腦03"), {300, 200});
    };
    T = FBus.WaitForTree(App, InFrame, &Text);
    // Released before any verdict, so that a failure leaves no button held.
    QVERIFY(FX.Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QVERIFY2(InFrame(T), qPrintable(QStringLiteral("during the drag:\n%1").arg(Text)));

    const auto Dropped = [](const TAccessibleTree& T) {
        return ComputerOnWindow(T, QStringLiteral("PC1"), {130, 70}) && ComputerOnWindow(T, QStringLiteral("電腦03"), {300, 200})
               && NothingHiddenShown(T);
    };
    T = FBus.WaitForTree(App, Dropped, &Text);
    QVERIFY2(Dropped(T), qPrintable(QStringLiteral("after the drop:\n%1").arg(Text)));

    Close(Window);
}

// A screen reader keeps its own copy of the tree and changes it only as it
// is told: every computer that appears, leaves for the drag frame and comes
// back is announced, from the parent it leaves and to the one it joins.
void TestAccessibility::readerIsToldOfEveryChange()
{
    QProcess Listener;
    const QString Listening = FBus.Listen(Listener, App);
    QVERIFY2(Listening.isEmpty(), qPrintable(Listening));
    const QString Window = StartProgram();
    if (Window.isEmpty())
        return;

    Add(Window, QStringLiteral("PC1"), QPoint(100, 50));
    if (QTest::currentTestFailed())
        return;
    PressAndDrag(Window);
    QVERIFY(FX.Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));

    // Event, the parent that sends it, the child it is about.
    using TChange = std::array<QString, 5>;
    const QString Add = QStringLiteral("object:children-changed:add");
    const QString Remove = QStringLiteral("object:children-changed:remove");
    const QString Frame = QStringLiteral("frame"), Form1 = QStringLiteral("Form1"), Panel = QStringLiteral("panel");
    const QString Image = QStringLiteral("image"), Label = QStringLiteral("label"), PC1 = QStringLiteral("PC1");
    const QList<TChange> Expected = {
        {Add, Frame, Form1, Image, PC1},       {Add, Frame, Form1, Label, PC1},       // Add
        {Remove, Frame, Form1, Image, PC1},    {Add, Panel, QString(), Image, PC1},   // the press
        {Remove, Frame, Form1, Label, PC1},    {Add, Panel, QString(), Label, PC1},   //
        {Remove, Panel, QString(), Image, PC1}, {Add, Frame, Form1, Image, PC1},      // the drop
        {Remove, Panel, QString(), Label, PC1}, {Add, Frame, Form1, Label, PC1},      //
    };
    QStringList Received;
    // Expected in this order, whatever else comes between.
    const auto AllTold = [&] {
        while (Listener.canReadLine())
            Received << QString::fromUtf8(Listener.readLine()).chopped(1);
        qsizetype Next = 0;
        for (const QString& Line : Received) {
            const QStringList F = Line.split(QLatin1Char('\t'));
            if (Next < Expected.size() && F.size() == 6 && F[0] == Expected[Next][0] && F[1] == Expected[Next][1]
                && F[2] == Expected[Next][2] && F[4] == Expected[Next][3] && F[5] == Expected[Next][4])
                ++Next;
        }
        return Next == Expected.size();
    };
    const bool Told = QTest::qWaitFor([&] { Listener.waitForReadyRead(100); return AllTold(); }, WaitMs);
    Listener.kill();
    Listener.waitForFinished(WaitMs);
    QVERIFY2(Told, qPrintable(QStringLiteral("the reader was told:\n%1\n%2")
                                  .arg(Received.join(QLatin1Char('\n')), QString::fromLocal8Bit(Listener.readAllStandardError()))));

    Close(Window);
}

QTEST_GUILESS_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
