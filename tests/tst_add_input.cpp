// Every kind of answer to the three Add dialogs, through the real Add button:
// each either adds one complete computer (icon, picture, handlers, label under
// it, draggable), or is cancelled, or shows one error in the user's terms;
// whatever is not added leaves the map exactly as it was.

#include "MapDriver.h"

namespace {

// Long enough to show what was wrong, short enough for an error box.
constexpr qsizetype MaxMessage = 160;

// Stands for the program's folder in an expected message.
const QString FolderMark = QStringLiteral("<folder>");

}  // namespace

class TestAddInput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void answers_data();
    void answers();
};

void TestAddInput::init()
{
    QCOMPARE(Form1, nullptr);
    QCOMPARE(Dragging, false);
}

void TestAddInput::answers_data()
{
    QTest::addColumn<QStringList>("existing");  // computers added first
    QTest::addColumn<bool>("withBitmap");       // AddPc.bmp beside the program
    QTest::addColumn<TAnswers>("answers");      // std::nullopt: Cancel
    // How many dialogs were shown before the outcome: 1 when the name alone decides it, 2 when X
    // is wrong, 3 once Y was asked, which includes every added computer and the missing bitmap.
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("error");  // the one error shown; empty: none
    QTest::addColumn<QPoint>("pos");     // where it is added; NotAdded: nowhere

    // These are the rows' shorthands: Cancel is an empty optional, which stands for pressing
    // Cancel in a dialog, and NotAdded is a null point.
    const QStringList None;
    const std::optional<QString> Cancel;
    const QString NoError;
    // answers() takes a null point to mean nothing was added, so no row can expect a computer
    // added at 0,0.
    const QPoint NotAdded;

    // Each lambda here rebuilds one exact expected message, so a change of wording in the program
    // must be made here too.
    const auto NotWhole = [](const char* Axis, const QString& Shown) {
        return QStringLiteral("%1 must be a whole number from -10000000 to 10000000; '%2' is not a whole number.")
            .arg(QLatin1String(Axis), Shown);
    };
    const auto OutOfRange = [](const char* Axis, const QString& Shown) {
        return QStringLiteral("%1 must be a whole number from -10000000 to 10000000; '%2' is out of range.")
            .arg(QLatin1String(Axis), Shown);
    };
    const auto Empty = [](const char* Axis) {
        return QStringLiteral("%1 is empty: %1 must be a whole number from -10000000 to 10000000.").arg(QLatin1String(Axis));
    };
    const auto NotName = [](const QString& Shown) {
        return QStringLiteral("'%1' is not a valid computer name: a letter of any script or _, then letters, accent marks, digits or _; "
                              "at most 250 characters.")
            .arg(Shown);
    };
    const QString TooLong = QStringLiteral(
        "The computer name is too long: at most 250 characters, so that its label (the name + \"Label\") has at most 255.");
    const auto OnMap = [](const QString& Name) {
        return QStringLiteral("%1 is already on the map: choose another name.").arg(Name);
    };
    const auto WindowUses = [](const QString& Name) {
        return QStringLiteral("%1 is a name the window itself uses: choose another name.").arg(Name);
    };

    // Each cancel stops at the dialog it answers, so a cancel in the Y dialog still counts three
    // dialogs asked.
    QTest::newRow("cancel name") << None << true << TAnswers{Cancel} << 1 << NoError << NotAdded;
    QTest::newRow("cancel X") << None << true << TAnswers{"PC1", Cancel} << 2 << NoError << NotAdded;
    QTest::newRow("cancel Y") << None << true << TAnswers{"PC1", "100", Cancel} << 3 << NoError << NotAdded;

    // Positions.
    for (const char* Bad : {"abc", "12abc"}) {
        QTest::addRow("X %s", Bad) << None << true << TAnswers{"PC1", Bad} << 2 << NotWhole("X", Bad) << NotAdded;
        QTest::addRow("Y %s", Bad) << None << true << TAnswers{"PC1", "100", Bad} << 3 << NotWhole("Y", Bad) << NotAdded;
    }
    QTest::newRow("X empty") << None << true << TAnswers{"PC1", ""} << 2 << Empty("X") << NotAdded;
    QTest::newRow("Y empty") << None << true << TAnswers{"PC1", "100", ""} << 3 << Empty("Y") << NotAdded;
    // 2147483648 is one past the largest 32-bit int, 99999999 fits an int but is above 10000000,
    // and -10000001 is just below the range.
    for (const char* Bad : {"2147483648", "99999999", "-10000001"}) {
        QTest::addRow("X %s", Bad) << None << true << TAnswers{"PC1", Bad} << 2 << OutOfRange("X", Bad) << NotAdded;
        QTest::addRow("Y %s", Bad) << None << true << TAnswers{"PC1", "100", Bad} << 3 << OutOfRange("Y", Bad) << NotAdded;
    }
    QTest::newRow("X spaces only") << None << true << TAnswers{"PC1", "   "} << 2 << NotWhole("X", "   ") << NotAdded;
    // In the expected text the tab shows as ?, so the quoted answer never carries a control
    // character into the error box.
    QTest::newRow("X tab and spaces") << None << true << TAnswers{"PC1", " \t "} << 2 << NotWhole("X", " ? ") << NotAdded;
    // Blanks before the digits are accepted, so " \t 70" gives X = 70, while the blank after "70"
    // in the next row is rejected.
    QTest::newRow("X leading blanks") << None << true << TAnswers{"PC1", " \t 70", "60"} << 3 << NoError << QPoint(70, 60);
    QTest::newRow("X trailing blank") << None << true << TAnswers{"PC1", "70 "} << 2 << NotWhole("X", "70 ") << NotAdded;
    QTest::newRow("X --5") << None << true << TAnswers{"PC1", "--5"} << 2 << NotWhole("X", "--5") << NotAdded;
    QTest::newRow("Y --5") << None << true << TAnswers{"PC1", "5", "--5"} << 3 << NotWhole("Y", "--5") << NotAdded;
    QTest::newRow("X 1.5") << None << true << TAnswers{"PC1", "1.5"} << 2 << NotWhole("X", "1.5") << NotAdded;
    QTest::newRow("Y 1e3") << None << true << TAnswers{"PC1", "5", "1e3"} << 3 << NotWhole("Y", "1e3") << NotAdded;
    QTest::newRow("X -2147483649") << None << true << TAnswers{"PC1", "-2147483649"} << 2
                                   << OutOfRange("X", "-2147483649") << NotAdded;
    QTest::newRow("Y -2147483649") << None << true << TAnswers{"PC1", "5", "-2147483649"} << 3
                                   << OutOfRange("Y", "-2147483649") << NotAdded;
    // The message quotes only 60 of the 10,000 nines and ends them with an ellipsis (U+2026),
    // which keeps it under MaxMessage.
    QTest::newRow("X 10,000 digits") << None << true << TAnswers{"PC1", QString(10000, u'9')} << 2
                                     << OutOfRange("X", QString(60, u'9') + QChar(0x2026)) << NotAdded;
    // Length alone is not an error: 9999 zeros followed by 7 read as 7, so the icon lands at 80,7.
    QTest::newRow("Y 10,000 characters, leading zeros")
        << None << true << TAnswers{"PC1", "80", QString(9999, u'0') + u'7'} << 3 << NoError << QPoint(80, 7);
    // Only ASCII digits count, so full-width, Arabic-Indic and superscript digits are refused as
    // not whole numbers.
    QTest::newRow("X full-width digits") << None << true << TAnswers{"PC1", QStringLiteral("１２")} << 2
                                         << NotWhole("X", QStringLiteral("１２")) << NotAdded;
    QTest::newRow("Y Arabic-Indic digits") << None << true << TAnswers{"PC1", "5", QStringLiteral("٣٤")} << 3
                                           << NotWhole("Y", QStringLiteral("٣٤")) << NotAdded;
    QTest::newRow("X superscript digit") << None << true << TAnswers{"PC1", QStringLiteral("²")} << 2
                                         << NotWhole("X", QStringLiteral("²")) << NotAdded;
    QTest::newRow("X NUL inside") << None << true << TAnswers{"PC1", QString("1") + QChar(0) + "2"} << 2
                                  << NotWhole("X", "1?2") << NotAdded;
    // "%1%2" comes back in the message unchanged, so the answer is never taken for arg()
    // placeholders.
    QTest::newRow("Y placeholders") << None << true << TAnswers{"PC1", "5", "%1%2"} << 3 << NotWhole("Y", "%1%2") << NotAdded;
    QTest::newRow("X line break") << None << true << TAnswers{"PC1", "1\n2"} << 2 << NotWhole("X", "1?2") << NotAdded;

    // Names taken.
    QTest::newRow("name taken") << QStringList{"PC1"} << true << TAnswers{"PC1"} << 1 << OnMap("PC1") << NotAdded;
    // Names are compared without regard to case, and the message names the spelling already on the
    // map.
    QTest::newRow("name taken in another case") << QStringList{"PC1"} << true << TAnswers{"pc1"} << 1
                                                << "pc1 is already on the map (as PC1): choose another name." << NotAdded;
    QTest::newRow("電腦01 twice") << QStringList{QStringLiteral("電腦01")} << true << TAnswers{QStringLiteral("電腦01")} << 1
                                  << OnMap(QStringLiteral("電腦01")) << NotAdded;
    QTest::newRow("non-ASCII name in other case")
        << QStringList{QStringLiteral("Äpc")} << true << TAnswers{QStringLiteral("äPC")} << 1
        << QStringLiteral("äPC is already on the map (as Äpc): choose another name.") << NotAdded;
    // PC1Label is already the name of PC1's label, so it cannot be used for a new icon.
    QTest::newRow("name of a label") << QStringList{"PC1"} << true << TAnswers{"PC1Label"} << 1
                                     << "PC1Label is the name of the label of computer PC1: choose another name." << NotAdded;
    // Adding "PC" would create a label named PCLabel, and an icon on the map already has that
    // name.
    QTest::newRow("label's name taken by an icon")
        << QStringList{"PCLabel"} << true << TAnswers{"PC"} << 1
        << "PC cannot be added: its label would be named PCLabel, like computer PCLabel on the map." << NotAdded;
    // One unnamed computer is allowed, since the existing "" is added with no error; a second one
    // is refused.
    QTest::newRow("second empty name") << QStringList{""} << true << TAnswers{""} << 1
                                       << "A computer without a name is already on the map: give this one a name." << NotAdded;
    QTest::newRow("Label after an unnamed computer")
        << QStringList{""} << true << TAnswers{"Label"} << 1
        << "Label is the name of the label of the computer without a name: choose another name." << NotAdded;
    QTest::newRow("unnamed after a computer named Label")
        << QStringList{"Label"} << true << TAnswers{""} << 1
        << "A computer without a name cannot be added: its label would be named Label, like computer Label on the map."
        << NotAdded;
    // These names clash with components the window itself has, and the lower-case image1 shows
    // that case is ignored here too.
    QTest::newRow("name of a designed button") << None << true << TAnswers{"Button1"} << 1 << WindowUses("Button1") << NotAdded;
    QTest::newRow("name of the picture") << None << true << TAnswers{"image1"} << 1 << WindowUses("image1") << NotAdded;

    // Names against the naming rule.
    QTest::newRow("leading digit") << None << true << TAnswers{"1abc"} << 1 << NotName("1abc") << NotAdded;
    QTest::newRow("space") << None << true << TAnswers{"a b"} << 1 << NotName("a b") << NotAdded;
    QTest::newRow("name of spaces") << None << true << TAnswers{"   "} << 1 << NotName("   ") << NotAdded;
    QTest::newRow("name with blanks around") << None << true << TAnswers{" PC1 "} << 1 << NotName(" PC1 ") << NotAdded;
    // Tab, CR LF, NUL, ESC, DEL, the bidi override and the zero-width joiner each show as one ?
    // per character in the expected text.
    QTest::newRow("tab in name") << None << true << TAnswers{"PC\t1"} << 1 << NotName("PC?1") << NotAdded;
    QTest::newRow("line break in name") << None << true << TAnswers{"PC\r\n1"} << 1 << NotName("PC??1") << NotAdded;
    QTest::newRow("NUL in name") << None << true << TAnswers{QString("PC") + QChar(0) + "1"} << 1 << NotName("PC?1") << NotAdded;
    QTest::newRow("escape sequence in name") << None << true << TAnswers{QString(QChar(0x1B)) + "[31mPC"} << 1
                                             << NotName("?[31mPC") << NotAdded;
    QTest::newRow("DEL in name") << None << true << TAnswers{QString("PC") + QChar(0x7F)} << 1 << NotName("PC?") << NotAdded;
    QTest::newRow("right-to-left override in name")
        << None << true << TAnswers{QString(QChar(0x202E)) + "PC1"} << 1 << NotName("?PC1") << NotAdded;
    QTest::newRow("zero-width joiner in name") << None << true << TAnswers{QString("PC") + QChar(0x200D) + "1"} << 1
                                               << NotName("PC?1") << NotAdded;
    QTest::newRow("placeholders in name") << None << true << TAnswers{"%1%2"} << 1 << NotName("%1%2") << NotAdded;
    // The emoji is not a letter, a mark, a digit or _, so the name breaks the naming rule.
    QTest::newRow("emoji in name") << None << true << TAnswers{QStringLiteral("PC😀")} << 1
                                   << NotName(QStringLiteral("PC😀")) << NotAdded;

    // Lengths: the label's name, 5 characters longer, must fit too.
    QTest::newRow("longest name") << None << true << TAnswers{QString(250, u'a'), "90", "40"} << 3 << NoError << QPoint(90, 40);
    // This name is one character longer than the longest one that still leaves room for "Label"
    // under TComponent::MaxNameLength.
    QTest::newRow("label's name too long")
        << None << true << TAnswers{QString(TComponent::MaxNameLength - 4, QLatin1Char('a'))} << 1 << TooLong << NotAdded;
    // A 10,000-character name gets the same too-long message as a name just one character over.
    QTest::newRow("name of 10,000 characters") << None << true << TAnswers{QString(10000, u'N')} << 1 << TooLong << NotAdded;

    // Names in other scripts.
    QTest::newRow("Hebrew name") << None << true << TAnswers{QStringLiteral("מחשב"), "90", "40"} << 3 << NoError
                                 << QPoint(90, 40);
    QTest::newRow("Arabic name with digits")
        << None << true << TAnswers{QStringLiteral("حاسوب_2"), "90", "40"} << 3 << NoError << QPoint(90, 40);
    QTest::newRow("left-to-right and right-to-left mixed")
        << None << true << TAnswers{QStringLiteral("PCמחשב1"), "90", "40"} << 3 << NoError << QPoint(90, 40);
    // These bold letters lie outside 16 bits, so each takes two UTF-16 units, yet the name is
    // still accepted.
    QTest::newRow("letters beyond 16 bits") << None << true << TAnswers{QStringLiteral("𝐏𝐂1"), "90", "40"} << 3 << NoError
                                            << QPoint(90, 40);

    // The bitmap is needed only after all three answers; the error is matched by the folder's path
    // plus /AddPc.bmp.
    QTest::newRow("missing AddPc.bmp") << None << false << TAnswers{"PC1", "100", "50"} << 3
                                       << FolderMark + "/AddPc.bmp" << NotAdded;
}

void TestAddInput::answers()
{
    QFETCH(QStringList, existing);
    QFETCH(bool, withBitmap);
    QFETCH(TAnswers, answers);
    QFETCH(int, asked);
    QFETCH(QString, error);
    QFETCH(QPoint, pos);

    // AddPc.bmp is in this folder only when withBitmap is set, and Dir() gives the path expected
    // in the missing-file message.
    TMapFolder Folder(QString(), withBitmap);
    // Scope is declared before Map, so it is destroyed after it, and the fake dialogs outlive the
    // window.
    TDialogScope Scope;
    TMapWindow Map;
    TFakeDialogs& Dialogs = Scope.Dialogs;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    // The existing computers go at X 300, one under another, at Y 210, 270 and so on, because Y is
    // raised by 60 before each one is used; each must be added without an error.
    int Y = 150;
    for (const QString& Name : existing) {
        Dialogs.Answers = {Name, QStringLiteral("300"), QString::number(Y += 60)};
        Map.Click(Form1->Button1);
        QCOMPARE(Dialogs.Errors, QStringList());
    }
    // Asked is cleared so that only the dialogs of the click under test are counted.
    Dialogs.Asked.clear();
    // This snapshot is what a refused or cancelled answer must leave unchanged.
    const QStringList Before = MapState();
    const int Count = Form1->ComponentCount();

    // The fake dialogs take their answers from this queue in order.
    Dialogs.Answers.assign(answers.begin(), answers.end());
    Map.Click(Form1->Button1);

    QCOMPARE(Dialogs.Asked.size(), asked);
    // An empty queue means every answer given was asked for, so no dialog was skipped.
    QVERIFY(Dialogs.Answers.empty());
    // This branch is the not-added case: either an error is expected, or no position was given.
    if (!error.isEmpty() || pos.isNull()) {
        if (error.isEmpty()) {
            QCOMPARE(Dialogs.Errors, QStringList());
        } else {
            QCOMPARE(Dialogs.Errors.size(), 1);
            const QString Message = Dialogs.Errors[0];
            // The folder mark is replaced by the real folder, and the text is only searched for,
            // because the rest of the message comes from the layer.
            if (error.startsWith(FolderMark))  // the layer's message about a file
                QVERIFY2(Message.contains(Folder.Dir() + error.mid(FolderMark.size())), qPrintable(Message));
            else
                QCOMPARE(Message, error);
            // Every error must be readable as shown and fit an error box.
            QVERIFY2(!HasHiddenCharacters(Message), qPrintable(Message));
            QVERIFY2(Message.size() <= MaxMessage, qPrintable(Message));
        }
        QCOMPARE(MapState(), Before);
        return;
    }

    QCOMPARE(Dialogs.Errors, QStringList());
    // An added computer is exactly two new components, icon then label, placed after the ones
    // counted earlier.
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
    // The label's top-left sits right under the 32-pixel icon.
    QCOMPARE(QPoint(Label->Left(), Label->Top()), pos + QPoint(0, 32));

    // Complete means usable: it drags with its label.
    const QPoint Grip = pos + QPoint(10, 5);
    // Pressing inside the icon starts a drag, which moves the label into the drag frame.
    Map.Mouse.Press(Qt::LeftButton, Grip);
    QVERIFY(Dragging);
    QCOMPARE(Label->Parent(), Frame());
    Map.Mouse.Move(Grip + QPoint(30, 20));
    Map.Mouse.Release(Qt::LeftButton, Grip + QPoint(30, 20));
    QVERIFY(!Dragging);
    // Moving the pointer by 30,20 moves the icon by the same amount and puts the label back on the
    // form at 32 + 20 below the new top.
    QCOMPARE(Icon->BoundsRect(), QRect(pos + QPoint(30, 20), QSize(32, 32)));
    QCOMPARE(Label->Parent(), Form1);
    QCOMPARE(QPoint(Label->Left(), Label->Top()), pos + QPoint(30, 52));
    QCOMPARE(Dialogs.Errors, QStringList());
}

LABMAP_TEST_MAIN(TestAddInput)
#include "tst_add_input.moc"
