// Hostile answers to the three Add dialogs, through the real Add button: each
// either adds one complete computer (icon, picture, handlers, label under it,
// draggable) or shows one clear error and leaves the map as it was.
// tst_form1 holds the everyday bad inputs; these are the ones it lacks.

#include "MapDriver.h"

namespace {

// Decodes to code points with toUcs4, so a character beyond 16 bits is judged whole and not as two
// surrogates. It returns true at the first control, format, line-separator or paragraph-separator
// character. Tab, CR, LF, NUL, ESC and DEL are all controls, and the zero-width joiner and
// right-to-left override are format characters. Empty text gives false.
bool HasHiddenCharacters(const QString& Text)
{
    for (const uint Code : Text.toUcs4()) {
        const QChar::Category Kind = QChar::category(char32_t(Code));
        if (Kind == QChar::Other_Control || Kind == QChar::Other_Format || Kind == QChar::Separator_Line
            || Kind == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

// Long enough to show what was wrong, short enough for an error box.
constexpr qsizetype MaxMessage = 160;

}  // namespace

class TestHostileAdd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void hostileAnswers_data();
    void hostileAnswers();
};

void TestHostileAdd::init()
{
    // Each row needs a clean start: no form left over from an earlier row and no drag still in
    // progress.
    QCOMPARE(Form1, nullptr);
    QCOMPARE(Dragging, false);
}

void TestHostileAdd::hostileAnswers_data()
{
    QTest::addColumn<QStringList>("existing");  // computers added first
    QTest::addColumn<TAnswers>("answers");
    // Counts the dialogs shown before the add stops. 1 means only the name was asked, 2 means name
    // and X, and 3 means all three.
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("error");  // in the one error shown; empty: added at pos
    QTest::addColumn<QPoint>("pos");

    const QStringList None;
    const QString NotInteger = QStringLiteral("is not a valid integer value");
    const QString NotName = QStringLiteral("is not a valid component name");
    const QString Taken = QStringLiteral("already exists");
    // QPoint() only fills the pos column in error rows. pos is never read when an error is
    // expected.
    const QPoint Nowhere;

    // Positions.
    QTest::newRow("X spaces only") << None << TAnswers{"PC1", "   "} << 2 << NotInteger << Nowhere;
    QTest::newRow("X tab and spaces") << None << TAnswers{"PC1", " \t "} << 2 << NotInteger << Nowhere;
    // Leading blanks, tab included, are expected to be accepted. A trailing space, in the next
    // row, is expected to be rejected.
    QTest::newRow("X leading blanks") << None << TAnswers{"PC1", " \t 70", "60"} << 3 << "" << QPoint(70, 60);
    QTest::newRow("X trailing blank") << None << TAnswers{"PC1", "70 "} << 2 << NotInteger << Nowhere;
    QTest::newRow("X --5") << None << TAnswers{"PC1", "--5"} << 2 << NotInteger << Nowhere;
    QTest::newRow("Y --5") << None << TAnswers{"PC1", "5", "--5"} << 3 << NotInteger << Nowhere;
    QTest::newRow("X 1.5") << None << TAnswers{"PC1", "1.5"} << 2 << NotInteger << Nowhere;
    QTest::newRow("Y 1e3") << None << TAnswers{"PC1", "5", "1e3"} << 3 << NotInteger << Nowhere;
    // -2147483649 is one below the smallest 32-bit int, so it must be rejected as out of range
    // rather than wrap.
    QTest::newRow("X -2147483649") << None << TAnswers{"PC1", "-2147483649"} << 2 << NotInteger << Nowhere;
    QTest::newRow("Y -2147483649") << None << TAnswers{"PC1", "5", "-2147483649"} << 3 << NotInteger << Nowhere;
    QTest::newRow("X 10,000 digits") << None << TAnswers{"PC1", QString(10000, u'9')} << 2 << NotInteger << Nowhere;
    // 9999 zeros followed by 7 make 10,000 characters with the value 7. Length alone must not
    // cause a rejection, unlike the 10,000 nines above, which overflow.
    QTest::newRow("Y 10,000 characters, leading zeros")
        << None << TAnswers{"PC1", "80", QString(9999, u'0') + u'7'} << 3 << "" << QPoint(80, 7);
    // Only ASCII digits count. Full-width, Arabic-Indic and superscript digits are all refused.
    QTest::newRow("X full-width digits") << None << TAnswers{"PC1", QStringLiteral("１２")} << 2 << NotInteger << Nowhere;
    QTest::newRow("Y Arabic-Indic digits") << None << TAnswers{"PC1", "5", QStringLiteral("٣٤")} << 3 << NotInteger << Nowhere;
    QTest::newRow("X superscript digit") << None << TAnswers{"PC1", QStringLiteral("²")} << 2 << NotInteger << Nowhere;
    QTest::newRow("X NUL inside") << None << TAnswers{"PC1", QString("1") + QChar(0) + "2"} << 2 << NotInteger << Nowhere;
    QTest::newRow("X line break") << None << TAnswers{"PC1", "1\n2"} << 2 << NotInteger << Nowhere;

    // Names.
    QTest::newRow("name of spaces") << None << TAnswers{"   "} << 1 << NotName << Nowhere;
    // The name is not trimmed, so surrounding blanks make it invalid.
    QTest::newRow("name with blanks around") << None << TAnswers{" PC1 "} << 1 << NotName << Nowhere;
    QTest::newRow("name of 10,000 characters") << None << TAnswers{QString(10000, u'N')} << 1 << NotName << Nowhere;
    QTest::newRow("tab in name") << None << TAnswers{"PC\t1"} << 1 << NotName << Nowhere;
    QTest::newRow("line break in name") << None << TAnswers{"PC\r\n1"} << 1 << NotName << Nowhere;
    QTest::newRow("NUL in name") << None << TAnswers{QString("PC") + QChar(0) + "1"} << 1 << NotName << Nowhere;
    QTest::newRow("escape sequence in name") << None << TAnswers{QString(QChar(0x1B)) + "[31mPC"} << 1 << NotName << Nowhere;
    QTest::newRow("DEL in name") << None << TAnswers{QString("PC") + QChar(0x7F)} << 1 << NotName << Nowhere;
    QTest::newRow("right-to-left override in name")
        << None << TAnswers{QString(QChar(0x202E)) + "PC1"} << 1 << NotName << Nowhere;
    QTest::newRow("zero-width joiner in name") << None << TAnswers{QString("PC") + QChar(0x200D) + "1"} << 1 << NotName << Nowhere;
    QTest::newRow("emoji in name") << None << TAnswers{QStringLiteral("PC😀")} << 1 << NotName << Nowhere;
    // Letters from other scripts are valid names, and so are digits and an underscore alongside
    // them.
    QTest::newRow("Hebrew name") << None << TAnswers{QStringLiteral("מחשב"), "90", "40"} << 3 << "" << QPoint(90, 40);
    QTest::newRow("Arabic name with digits")
        << None << TAnswers{QStringLiteral("حاسوب_2"), "90", "40"} << 3 << "" << QPoint(90, 40);
    QTest::newRow("left-to-right and right-to-left mixed")
        << None << TAnswers{QStringLiteral("PCמחשב1"), "90", "40"} << 3 << "" << QPoint(90, 40);
    QTest::newRow("letters beyond 16 bits") << None << TAnswers{QStringLiteral("𝐏𝐂1"), "90", "40"} << 3 << "" << QPoint(90, 40);
    QTest::newRow("電腦01 twice") << QStringList{QStringLiteral("電腦01")} << TAnswers{QStringLiteral("電腦01")} << 1 << Taken << Nowhere;
    // The duplicate check ignores case beyond ASCII: Äpc and äPC clash.
    QTest::newRow("non-ASCII name in other case") << QStringList{QStringLiteral("Äpc")} << TAnswers{QStringLiteral("äPC")}
                                                  << 1 << Taken << Nowhere;
    // A label is named after its computer plus "Label", so an unnamed computer's label is "Label".
    // A new computer named Label therefore clashes with it, and the reverse case works the same
    // way.
    QTest::newRow("Label after an unnamed computer") << QStringList{""} << TAnswers{"Label"} << 1 << Taken << Nowhere;
    QTest::newRow("unnamed after a computer named Label") << QStringList{"Label"} << TAnswers{""} << 1 << Taken << Nowhere;
    QTest::newRow("name of the picture") << None << TAnswers{"image1"} << 1 << Taken << Nowhere;
}

void TestHostileAdd::hostileAnswers()
{
    QFETCH(QStringList, existing);
    QFETCH(TAnswers, answers);
    QFETCH(int, asked);
    QFETCH(QString, error);
    QFETCH(QPoint, pos);

    TMapFolder Folder;
    TDialogScope Scope;
    TMapWindow Map;
    TFakeDialogs& Dialogs = Scope.Dialogs;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    // Y is raised before use, so the computers added first sit at x 300 and y 210, 270, and so on.
    int Y = 150;
    for (const QString& Name : existing) {
        Dialogs.Answers = {Name, QStringLiteral("300"), QString::number(Y += 60)};
        Map.Click(Form1->Button1);
        QCOMPARE(Dialogs.Errors, QStringList());
    }
    // Forget the dialogs shown during setup, so only the hostile add's dialogs are counted. The
    // snapshot and count below are what an error must leave untouched.
    Dialogs.Asked.clear();
    const QStringList Before = MapState();
    const int Count = Form1->ComponentCount();

    Dialogs.Answers.assign(answers.begin(), answers.end());
    Map.Click(Form1->Button1);

    QCOMPARE(Dialogs.Asked.size(), asked);
    // Every answer given was used. Together with the count of dialogs asked, this shows the add
    // stopped exactly where expected.
    QVERIFY(Dialogs.Answers.empty());
    if (!error.isEmpty()) {
        QCOMPARE(Dialogs.Errors.size(), 1);
        const QString Message = Dialogs.Errors[0];
        QVERIFY2(Message.contains(error), qPrintable(Message));
        // The message must hold the expected phrase, fit in MaxMessage, and carry no hidden
        // characters, even when the bad input itself had some.
        QVERIFY2(Message.size() <= MaxMessage, qPrintable(Message));
        QVERIFY2(!HasHiddenCharacters(Message), qPrintable(Message));
        QCOMPARE(MapState(), Before);
        return;
    }

    QCOMPARE(Dialogs.Errors, QStringList());
    // One success appends exactly two components, the icon and then its label.
    QCOMPARE(Form1->ComponentCount(), Count + 2);
    const QString Name = *answers[0];
    auto* Icon = dynamic_cast<TImage*>(Form1->Components(Count));
    auto* Label = dynamic_cast<TLabel*>(Form1->Components(Count + 1));
    QVERIFY(Icon && Label);
    QCOMPARE(Icon->Name(), Name);
    QCOMPARE(Form1->FindComponent(Name), Icon);
    QCOMPARE(Icon->Parent(), Form1);
    QCOMPARE(Icon->BoundsRect(), QRect(pos, QSize(32, 32)));
    QVERIFY(Icon->Picture()->Graphic());
    QVERIFY(Icon->OnMouseDown && Icon->OnMouseMove && Icon->OnMouseUp);
    QCOMPARE(Label->Name(), Name + QStringLiteral("Label"));
    QCOMPARE(Form1->FindComponent(Name + QStringLiteral("Label")), Label);
    QCOMPARE(Label->Caption(), Name);
    QCOMPARE(Label->Parent(), Form1);
    // The label sits directly under the icon, 32 pixels down, the icon's height.
    QCOMPARE(QPoint(Label->Left(), Label->Top()), pos + QPoint(0, 32));

    // Complete means usable: it drags with its label.
    const QPoint Grip = pos + QPoint(10, 5);
    // The point (10,5) lies inside the 32 x 32 icon, so the press starts a drag.
    Map.Mouse.Press(Qt::LeftButton, Grip);
    QVERIFY(Dragging);
    // While the drag lasts, the label moves to Frame(). It returns to Form1 on release.
    QCOMPARE(Label->Parent(), Frame());
    Map.Mouse.Move(Grip + QPoint(30, 20));
    Map.Mouse.Release(Qt::LeftButton, Grip + QPoint(30, 20));
    QVERIFY(!Dragging);
    QCOMPARE(Icon->BoundsRect(), QRect(pos + QPoint(30, 20), QSize(32, 32)));
    QCOMPARE(Label->Parent(), Form1);
    // The label moved by the same 30,20 offset, keeping its 32-pixel gap below the icon.
    QCOMPARE(QPoint(Label->Left(), Label->Top()), pos + QPoint(30, 52));
    QCOMPARE(Dialogs.Errors, QStringList());
}

LABMAP_TEST_MAIN(TestHostileAdd)
#include "tst_hostile_add.moc"
