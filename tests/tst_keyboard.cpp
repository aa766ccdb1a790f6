// The real labmap binary under Xvfb, used with the keyboard alone: real key
// events from xdotool move the focus, press buttons and answer the dialogs,
// and the program must stay usable by keyboard after every dialog.

#include "XSession.h"

using namespace XTest;

namespace {

const QString IniName = QStringLiteral("labmap.ini");

// The focused button wears the style's highlight colour round its edge.
int FocusedButton(const QImage& Client)
{
    int Found = -1;
    for (int I = 0; I < 6; ++I) {
        if (Count(Client, ButtonRect(I).adjusted(-2, -2, 2, 2), IsBluish) < 40)
            continue;
        if (Found >= 0)
            return -2;  // more than one: no answer
        Found = I;
    }
    return Found;
}

struct TKeyAnswer
{
    QString Dialog;               // the dialog's title
    std::optional<QString> Text;  // typed over its text, if given
    QString Key;                  // then this key is pressed
};

using TKeyAnswers = QList<TKeyAnswer>;

enum TOutcome { OpensAdd, Saves, Closes };

}  // namespace

Q_DECLARE_METATYPE(TKeyAnswers)
Q_DECLARE_METATYPE(TOutcome)

class TestKeyboard : public QObject, private TXSuite
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tabOrder_data();
    void tabOrder();
    void keyPressesFocusedButton_data();
    void keyPressesFocusedButton();
    void keysAnswerDialogs_data();
    void keysAnswerDialogs();

private:
    void StartProgram();
    void Press(const QStringList& Keys);
    void ExpectSaved();
};

void TestKeyboard::initTestCase()
{
    InitSuite(QStringLiteral(LABMAP_EXE));
}

void TestKeyboard::init()
{
    InitTest();
}

void TestKeyboard::cleanup()
{
    CleanupTest();
}

void TestKeyboard::StartProgram()
{
    TXSuite::StartProgram();
    if (QTest::currentTestFailed())
        return;
    // A window manager gives a new window the keyboard; this server has none.
    QVERIFY(FX.Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), FWindow}));
    QVERIFY(FX.WaitForFocus(FWindow));
}

void TestKeyboard::Press(const QStringList& Keys)
{
    QVERIFY2(FX.FocusedWindow() == FWindow, "the main window does not have the keyboard");
    QVERIFY(FX.Keys(Keys));
}

void TestKeyboard::ExpectSaved()
{
    const QString Ini = FDir->filePath(IniName);
    QVERIFY2(WaitForFile(Ini), "Save wrote no settings file");
}

// ---- the tests -------------------------------------------------------------

void TestKeyboard::tabOrder_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<int>>("order");  // the button focused after each press

    QTest::newRow("Tab") << "Tab" << QList<int>{1, 2, 3, 4, 5, 0};
    QTest::newRow("Shift+Tab") << "shift+Tab" << QList<int>{5, 4, 3, 2, 1, 0};
}

void TestKeyboard::tabOrder()
{
    QFETCH(QString, key);
    QFETCH(QList<int>, order);

    StartProgram();
    if (QTest::currentTestFailed())
        return;
    const QStringList Names = {"Add", "Delete", "Reset", "Save", "Load", "Close"};
    for (int Expected : order) {
        Press({key});
        if (QTest::currentTestFailed())
            return;
        const QImage C = FShots->WaitFor(Names[Expected], [Expected](const QImage& I) { return FocusedButton(I) == Expected; });
        const int Seen = FocusedButton(C);
        QVERIFY2(Seen == Expected, qPrintable(QStringLiteral("focus on %1, expected on %2")
                                                  .arg(Seen >= 0 ? Names[Seen] : QStringLiteral("no single button"), Names[Expected])));
    }
    // Tab order must not have sent the keyboard anywhere else, and nothing
    // was pressed on the way.
    QCOMPARE(FX.FocusedWindow(), FWindow);
    QVERIFY(!QFile::exists(FDir->filePath(IniName)));
    QCOMPARE(FX.Windows(), QStringList{FWindow});
}

void TestKeyboard::keyPressesFocusedButton_data()
{
    QTest::addColumn<int>("tabs");  // from Add, which has the focus at start
    QTest::addColumn<QString>("key");
    QTest::addColumn<TOutcome>("outcome");

    for (const char* Key : {"space", "Return", "KP_Enter"}) {
        QTest::addRow("%s on Add", Key) << 0 << Key << OpensAdd;
        QTest::addRow("%s on Save", Key) << 3 << Key << Saves;
        QTest::addRow("%s on Close", Key) << 5 << Key << Closes;
    }
}

void TestKeyboard::keyPressesFocusedButton()
{
    QFETCH(int, tabs);
    QFETCH(QString, key);
    QFETCH(TOutcome, outcome);

    StartProgram();
    if (QTest::currentTestFailed())
        return;
    QStringList Keys;
    for (int I = 0; I < tabs; ++I)
        Keys << QStringLiteral("Tab");
    Keys << key;
    Press(Keys);
    if (QTest::currentTestFailed())
        return;

    switch (outcome) {
    case OpensAdd: {
        const QString Error = FX.AnswerDialog(QStringLiteral("新增"), std::nullopt, QStringLiteral("Escape"));
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QVERIFY2(FX.WaitForFocus(FWindow), "the keyboard did not come back to the main window");
        QVERIFY(!QFile::exists(FDir->filePath(IniName)));
        break;
    }
    case Saves:
        ExpectSaved();
        QCOMPARE(FX.Windows(), QStringList{FWindow});
        break;
    case Closes:
        ExpectCleanExit();
        QVERIFY(!QFile::exists(FDir->filePath(IniName)));
        return;
    }
    QCOMPARE(FX.Program()->state(), QProcess::Running);
    // Still driven by keyboard alone: from the button pressed, on to Close.
    QStringList ToClose;
    for (int I = tabs; I < 5; ++I)
        ToClose << QStringLiteral("Tab");
    Press(ToClose << QStringLiteral("space"));
    ExpectCleanExit();
}

void TestKeyboard::keysAnswerDialogs_data()
{
    QTest::addColumn<TKeyAnswers>("answers");
    QTest::addColumn<bool>("added");  // an icon at (1, 1)

    const QString Name = QStringLiteral("新增");
    const QString Error = QStringLiteral("labmap");  // titled after the executable
    QTest::newRow("Enter keeps the given X and Y")
        << TKeyAnswers{{Name, QStringLiteral("PC1"), "Return"}, {"X", std::nullopt, "Return"}, {"Y", std::nullopt, "Return"}}
        << true;
    QTest::newRow("keypad Enter keeps the given X and Y")
        << TKeyAnswers{{Name, QStringLiteral("PC1"), "KP_Enter"}, {"X", std::nullopt, "KP_Enter"}, {"Y", std::nullopt, "KP_Enter"}}
        << true;
    QTest::newRow("Escape on the name") << TKeyAnswers{{Name, QStringLiteral("PC1"), "Escape"}} << false;
    QTest::newRow("Escape on X")
        << TKeyAnswers{{Name, QStringLiteral("PC1"), "Return"}, {"X", QStringLiteral("5"), "Escape"}} << false;
    QTest::newRow("Escape on Y")
        << TKeyAnswers{{Name, QStringLiteral("PC1"), "Return"}, {"X", std::nullopt, "Return"}, {"Y", std::nullopt, "Escape"}}
        << false;
    QTest::newRow("Enter closes the error box")
        << TKeyAnswers{{Name, QStringLiteral("PC1"), "Return"}, {"X", QStringLiteral("abc"), "Return"}, {Error, std::nullopt, "Return"}}
        << false;
    QTest::newRow("Escape closes the error box")
        << TKeyAnswers{{Name, QStringLiteral("PC1"), "Return"}, {"X", QStringLiteral("abc"), "Return"}, {Error, std::nullopt, "Escape"}}
        << false;
}

void TestKeyboard::keysAnswerDialogs()
{
    QFETCH(TKeyAnswers, answers);
    QFETCH(bool, added);

    StartProgram();
    if (QTest::currentTestFailed())
        return;
    Press({QStringLiteral("Return")});
    if (QTest::currentTestFailed())
        return;
    for (const TKeyAnswer& A : answers) {
        const QString Error = FX.AnswerDialog(A.Dialog, A.Text, A.Key);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
    }
    QVERIFY2(FX.WaitForFocus(FWindow), "the keyboard did not come back to the main window");

    const QRect Icon(QPoint(1, 1), IconSize);
    const auto Expected = [&](const QImage& I) {
        const bool Shown = SamePixels(I.copy(Icon), FIcon);
        return added ? Shown && Count(I, MapArea, IsBluish, Icon) == 0 : Count(I, MapArea, IsBluish) == 0;
    };
    const QImage C = FShots->WaitFor(QStringLiteral("answered"), Expected);
    QVERIFY2(Expected(C), added ? "no icon at (1, 1), or not only there" : "something was added");
    QCOMPARE(FX.Windows(), QStringList{FWindow});

    // The focus is back on Add, and the keyboard goes on working: three
    // Tabs to Save, two more to Close.
    Press({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
    ExpectSaved();
    Press({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
    ExpectCleanExit();
}

QTEST_GUILESS_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
