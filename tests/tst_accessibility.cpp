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

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void computersAsAScreenReaderSeesThem();

private:
    void Add(const QString& Window, const QString& Name, const QPoint& At);

    QTemporaryDir FLogDir;
    TXSession FX;
    TAtSpiSession FBus;
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestAccessibility::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed");
    QVERIFY(FLogDir.isValid());
    QString Error = FX.Start(QSize(1024, 768), FLogDir.filePath(QStringLiteral("xvfb.log")));
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
    Error = FBus.Start(FX, FLogDir.filePath(QStringLiteral("bus")));
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
}

void TestAccessibility::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestAccessibility::cleanup()
{
    if (QTest::currentTestFailed()) {
        FX.Screenshot(FDir->filePath(QStringLiteral("failure.png")));
        FX.Xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        FDir->setAutoRemove(false);
        qWarning("%s", qPrintable(QStringLiteral("screenshot kept in %1").arg(FDir->path())));
    }
    const QByteArray Err = FX.StopProgram();
    if (QTest::currentTestFailed() && !Err.isEmpty())
        qWarning("%s", qPrintable(QStringLiteral("the program's stderr:\n%1").arg(QString::fromLocal8Bit(Err))));
}

void TestAccessibility::Add(const QString& Window, const QString& Name, const QPoint& At)
{
    const QPoint AddAt = ButtonRect(0).center();
    QVERIFY(FX.Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), Window, QString::number(AddAt.x()),
                    QString::number(AddAt.y()), QStringLiteral("click"), QStringLiteral("1")}));
    for (const auto& [Title, Text] : {std::pair{QStringLiteral("新增"), Name},
                                      std::pair{QStringLiteral("X"), QString::number(At.x())},
                                      std::pair{QStringLiteral("Y"), QString::number(At.y())}}) {
        const QString Error = FX.AnswerDialog(Title, Text);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
    }
}

void TestAccessibility::computersAsAScreenReaderSeesThem()
{
    const QFileInfo Built(QStringLiteral(LABMAP_EXE));
    const QString Exe = FDir->filePath(QStringLiteral("labmap"));
    QVERIFY(QFile::copy(Built.filePath(), Exe));
    QVERIFY(QFile::setPermissions(Exe, QFile::permissions(Built.filePath())));
    QVERIFY(QFile::copy(Built.dir().filePath(QStringLiteral("AddPc.bmp")), FDir->filePath(QStringLiteral("AddPc.bmp"))));
    QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("runtime")));
    QFile::setPermissions(FDir->filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString Started = FX.StartProgram(Exe, {}, FBus.ProgramEnvironment(FDir->filePath(QStringLiteral("runtime"))), FDir->path());
    QVERIFY2(Started.isEmpty(), qPrintable(Started));
    const QString Window = FX.WaitForWindow(QStringLiteral("Form1"));
    QVERIFY2(!Window.isEmpty(), "no visible window titled Form1");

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
    QVERIFY2(NothingHiddenShown(T), qPrintable(Describe(T)));

    // The drag of the map's commands: pressed at (10, 5) inside the icon,
    // moved 30 right and 20 down with the left button. The icon and its
    // name travel inside the frame, and the reader follows them there.
    QVERIFY(FX.Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), Window, QStringLiteral("110"),
                    QStringLiteral("55"), QStringLiteral("mousedown"), QStringLiteral("1")}));
    const QPoint From(110, 55), To(140, 75);
    constexpr int Steps = 6;
    for (int S = 1; S <= Steps; ++S) {
        const QPoint P = From + (To - From) * S / Steps;
        FX.Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), Window, QString::number(P.x()), QString::number(P.y())});
        QTest::qWait(30);
    }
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

    const QPoint CloseAt = ButtonRect(5).center();
    QVERIFY(FX.Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), Window, QString::number(CloseAt.x()),
                    QString::number(CloseAt.y()), QStringLiteral("click"), QStringLiteral("1")}));
    const QString Exit = FX.WaitForCleanExit();
    QVERIFY2(Exit.isEmpty(), qPrintable(Exit));
}

QTEST_GUILESS_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
