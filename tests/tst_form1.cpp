// Behaviour of the lab map window, driven the way a user drives it: real
// clicks, key presses and mouse drags injected on the window, dialogs
// answered through the application's dialog seam.

#include "MapDriver.h"

#include <QPushButton>

// Registering TAnswers and TGesture as metatypes is what lets QTest::addColumn and QFETCH carry
// them as columns of the data tables below.
Q_DECLARE_METATYPE(TAnswers)
Q_DECLARE_METATYPE(TGesture)

namespace {

// Press, Move, Release and DoubleClick each build one TMouseStep as kind, button, position. Move
// always carries Qt::NoButton because a move names no button of its own.
TMouseStep Press(Qt::MouseButton Button, QPoint Pos) { return {TMouseStep::Press, Button, Pos}; }
TMouseStep Move(QPoint Pos) { return {TMouseStep::Move, Qt::NoButton, Pos}; }
TMouseStep Release(Qt::MouseButton Button, QPoint Pos) { return {TMouseStep::Release, Button, Pos}; }
TMouseStep DoubleClick(Qt::MouseButton Button, QPoint Pos) { return {TMouseStep::DoubleClick, Button, Pos}; }

// FindComponent looks the icon up by the name typed at Add, and dynamic_cast gives null when the
// component found is not a TImage. IconLabel appends "Label", the naming that
// addCreatesIconAndLabel checks.
TImage* Icon(const QString& Name) { return dynamic_cast<TImage*>(Form1->FindComponent(Name)); }
TLabel* IconLabel(const QString& Name) { return dynamic_cast<TLabel*>(Form1->FindComponent(Name + QStringLiteral("Label"))); }

// Click and Add only forward to TLabMap, so the case bodies read as the user's own steps.
void Click(TLabMap& Map, TButton* Button)
{
    Map.Click(Button);
}

void Add(TLabMap& Map, const QString& Name, int X, int Y)
{
    Map.Add(Name, X, Y);
}

// The bytes are decoded as UTF-8 and split on LF. A trailing CR is then cut from each line so CRLF
// and LF files compare equal, and trailing empty lines are dropped. For example, "a\r\nb\n" splits
// into "a\r", "b" and "", and comes back as "a", "b".
QStringList Lines(const QByteArray& Bytes)
{
    QStringList Result;
    for (const QString& Line : QString::fromUtf8(Bytes).split(QLatin1Char('\n'))) {
        QString L = Line;
        if (L.endsWith(QLatin1Char('\r')))
            L.chop(1);
        Result << L;
    }
    while (!Result.isEmpty() && Result.last().isEmpty())
        Result.removeLast();
    return Result;
}

// Builds the [PC] section exactly as a Save is expected to write it, key by key in that order.
// Every caller expects OldLeft and OldTop to be 0.
QStringList SavedLines(int Left, int Top, int Width, int Height, int OffsetX, int OffsetY)
{
    return {QStringLiteral("[PC]"),
            QStringLiteral("Left=%1").arg(Left),
            QStringLiteral("Top=%1").arg(Top),
            QStringLiteral("Width=%1").arg(Width),
            QStringLiteral("Height=%1").arg(Height),
            QStringLiteral("OffsetX=%1").arg(OffsetX),
            QStringLiteral("OffsetY=%1").arg(OffsetY),
            QStringLiteral("OldLeft=0"),
            QStringLiteral("OldTop=0")};
}

QImage IconPicture()
{
    // Converting to RGB32 makes the comparison with grabbed screen pixels and with a TBitmap's
    // image depend only on the pixels, not on the stored format.
    return QImage(QStringLiteral(LABMAP_SOURCE_DIR "/resources/AddPc.bmp")).convertToFormat(QImage::Format_RGB32);
}

// What the window shows at At, the icon's size.
QImage ShownAt(QPoint At)
{
    // grab renders the whole window. copy then cuts out the 32 x 32 square whose top-left is At,
    // and the result is converted to the same format as IconPicture.
    return Form1->Handle()->grab().toImage().copy(QRect(At, QSize(32, 32))).convertToFormat(QImage::Format_RGB32);
}

// Because the press falls 10, 5 inside the icon, DownX and DownY read 10 and 5. The icon then
// lands exactly the drag's delta away from where it started.
const QPoint InPC1(110, 55);  // (10, 5) inside an icon at (100, 50)

}  // namespace

// Each private slot is a QtTest case. A slot ending in _data fills a table, and the case of the
// same name runs once per row of it, reading the row with QFETCH.
class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void designedWindow();
    void designedButtons_data();
    void designedButtons();
    void tabCyclesThroughButtons_data();
    void tabCyclesThroughButtons();
    void buttonsWithoutCommandChangeNothing_data();
    void buttonsWithoutCommandChangeNothing();

    void startUp_data();
    void startUp();

    void addCreatesIconAndLabel_data();
    void addCreatesIconAndLabel();

    void dragMovesIconInFrame();
    void gestures_data();
    void gestures();
    void lostCaptureEndsDrag_data();
    void lostCaptureEndsDrag();
    void freeingFormMidDrag();
    void dragStaysInsideTheWindow_data();
    void dragStaysInsideTheWindow();
    void dragFromAnyStoredPosition_data();
    void dragFromAnyStoredPosition();
    void addTakesNamesOfEveryScript_data();
    void addTakesNamesOfEveryScript();

    void saveWritesFrame_data();
    void saveWritesFrame();
    void loadRestoresSavedFrame();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void saveKeepsRestOfFile();
    void renamedProgramUsesItsOwnSettings();
    void loadThenSaveKeepsEveryValue_data();
    void loadThenSaveKeepsEveryValue();

    void closeHidesWithoutSaving();
};

void TestForm1::init()
{
    // A test that failed half-way must not hand its state to the next.
    QCOMPARE(Form1, nullptr);
    QCOMPARE(Dragging, false);
    // An empty button set means every press the previous case injected was matched by a release.
    QCOMPARE(QGuiApplication::mouseButtons(), Qt::MouseButtons());
}

// ------------------------------------------------------------------ design

void TestForm1::designedWindow()
{
    // Image1 covers the client area, so a paint that ignored its Visible
    // would have to decode the picture.
    TLabMap Map("[PC]\nLeft=0\nTop=0\nWidth=625\nHeight=417\n");
    // Waiting for exposure lets the later grab paint real window content.
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));

    QCOMPARE(Form1->Caption(), QStringLiteral("Form1"));
    QCOMPARE(Form1->Handle()->windowTitle(), QStringLiteral("Form1"));
    QCOMPARE(Form1->Left(), 192);
    QCOMPARE(Form1->Top(), 107);
    // Left, Top, Width and Height are the form's outer bounds, while the handle's size is the 625
    // x 463 client area. The differences are 631 - 625 = 6 and 490 - 463 = 27.
    QCOMPARE(Form1->Width(), 631);
    QCOMPARE(Form1->Height(), 490);
    QCOMPARE(Form1->Handle()->pos(), QPoint(192, 107));
    QCOMPARE(Form1->Handle()->size(), QSize(625, 463));
    QCOMPARE(Form1->Color(), clBtnFace);
    QCOMPARE(Form1->Font().pixelSize(), 11);
    QCOMPARE(Application->MainForm(), Form1);

    // Designed components in order, then the frame made at start-up.
    QStringList Names;
    // The components are listed in creation order. The final empty name is the frame panel made at
    // start-up, which has no name.
    for (int I = 0; I < Form1->ComponentCount(); ++I)
        Names << Form1->Components(I)->Name();
    QCOMPARE(Names, QStringList({"Image1", "Button1", "Button2", "Button3", "Button4", "Button5", "Button6", ""}));

    TImage* Image1 = Form1->Image1;
    QCOMPARE(Form1->FindComponent(QStringLiteral("Image1")), Image1);
    QCOMPARE(Image1->Parent(), Form1);
    QVERIFY(!Image1->Visible());
    QVERIFY(Image1->Stretch());
    QVERIFY(Image1->Proportional());
    QVERIFY(Image1->Transparent());
    // The bounds come from the settings passed to the constructor (0, 0, 625, 417), not from the
    // JPEG's 640 x 430 size.
    QCOMPARE(Image1->BoundsRect(), QRect(0, 0, 625, 417));
    auto* Jpeg = dynamic_cast<TJPEGImage*>(Image1->Picture()->Graphic());
    QVERIFY(Jpeg);
    QCOMPARE(Jpeg->Width(), 640);
    QCOMPARE(Jpeg->Height(), 430);

    const QImage Screen = Form1->Handle()->grab().toImage();
    QVERIFY(!Screen.isNull());
    // Decoded stays false only if the paint forced by the grab skipped the hidden Image1.
    QVERIFY(!Jpeg->Decoded());
}

void TestForm1::designedButtons_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");

    // The captions follow Button1 to Button6 in order, and each row passes its zero-based index.
    const char* Captions[] = {"Add", "Delete", "Reset", "Save", "Load", "Close"};
    for (int I = 0; I < 6; ++I)
        QTest::addRow("Button%d", I + 1) << I << QString::fromLatin1(Captions[I]);
}

void TestForm1::designedButtons()
{
    QFETCH(int, index);
    QFETCH(QString, caption);

    TLabMap Map;
    TButton* const Fields[] = {Form1->Button1, Form1->Button2, Form1->Button3,
                               Form1->Button4, Form1->Button5, Form1->Button6};
    TButton* Button = Fields[index];
    QVERIFY(Button);
    QCOMPARE(Form1->FindComponent(QStringLiteral("Button%1").arg(index + 1)), Button);
    QCOMPARE(Button->Parent(), Form1);
    QCOMPARE(Button->Caption(), caption);
    // The buttons sit 96 pixels apart from x = 32. Button6 lies at 32 + 96 * 5 = 512, so its right
    // edge at 587 stays inside the 625-wide client area.
    QCOMPARE(Button->BoundsRect(), QRect(32 + 96 * index, 432, 75, 25));
    // TabOrder equals the index, so Button1 is first in the tab chain, and tabCyclesThroughButtons
    // starts from it.
    QCOMPARE(Button->TabOrder(), index);

    auto* Widget = qobject_cast<QPushButton*>(Button->Handle());
    QVERIFY(Widget);
    QCOMPARE(Widget->text(), caption);
    QCOMPARE(Widget->geometry(), QRect(32 + 96 * index, 432, 75, 25));
    QVERIFY(Widget->isVisible());
}

void TestForm1::tabCyclesThroughButtons_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QStringList>("order");

    // Tab from Button1 visits Button2 to Button6 and wraps back to Button1. Shift+Tab walks
    // backwards from Button6 down to Button1. Each list has six entries, so the walk ends on the
    // button it began at.
    QTest::newRow("Tab") << Qt::KeyboardModifiers()
                         << QStringList({"Button2", "Button3", "Button4", "Button5", "Button6", "Button1"});
    QTest::newRow("Shift+Tab") << Qt::KeyboardModifiers(Qt::ShiftModifier)
                               << QStringList({"Button6", "Button5", "Button4", "Button3", "Button2", "Button1"});
}

void TestForm1::tabCyclesThroughButtons()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QStringList, order);

    TLabMap Map;
    Form1->Handle()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Map.Window()));
    // Focus starts on Button1, the control with TabOrder 0.
    QCOMPARE(QApplication::focusWidget(), Form1->Button1->Handle());

    for (const QString& Name : order) {
        QTest::keyClick(Map.Window(), Qt::Key_Tab, modifiers);
        auto* Expected = dynamic_cast<TButton*>(Form1->FindComponent(Name));
        QVERIFY(Expected);
        // QVERIFY2 prints the expected button's name when focus is elsewhere.
        QVERIFY2(QApplication::focusWidget() == Expected->Handle(), qPrintable(Name));
    }
}

void TestForm1::buttonsWithoutCommandChangeNothing_data()
{
    QTest::addColumn<QString>("button");
    // These two rows are the buttons that carry no command. The case shows a click on either
    // leaves the map as it was, asks nothing, reports no error and writes no settings file.
    QTest::newRow("Delete") << "Button2";
    QTest::newRow("Reset") << "Button3";
}

void TestForm1::buttonsWithoutCommandChangeNothing()
{
    QFETCH(QString, button);

    TLabMap Map;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    Add(Map, QStringLiteral("PC1"), 100, 50);
    // Clearing the questions left over from Add means only dialogs raised by the clicked button
    // would be counted.
    Map.Dialogs().Asked.clear();
    const QStringList Before = MapState();

    Click(Map, dynamic_cast<TButton*>(Form1->FindComponent(button)));

    QCOMPARE(MapState(), Before);
    QVERIFY(Map.Dialogs().Asked.isEmpty());
    QVERIFY(Map.Dialogs().Errors.isEmpty());
    // With no settings file at start, its absence afterwards shows the click saved nothing.
    QVERIFY(!QFile::exists(Map.Folder.IniPath()));
}

// ---------------------------------------------------------------- start-up

void TestForm1::startUp_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QRect>("image1");

    // With no file, every bound reads 0.
    QTest::newRow("no settings file") << QByteArray() << QRect(0, 0, 0, 0);
    QTest::newRow("all four keys") << QByteArray("[PC]\nLeft=10\nTop=20\nWidth=300\nHeight=200")
                                   << QRect(10, 20, 300, 200);
    // The section and key names match regardless of case, blanks and tabs around keys and values
    // are trimmed, and CRLF line ends are read.
    QTest::newRow("case, blanks, CRLF")
        << QByteArray("[pc]\r\n  left = 10 \r\nTOP=20\r\n\tWidth\t=\t300\r\n HEIGHT =200 \r\n")
        << QRect(10, 20, 300, 200);
    // A key that is missing reads as 0 while the others are still applied.
    QTest::newRow("only Left") << QByteArray("[PC]\nLeft=15\n") << QRect(15, 0, 0, 0);
    // Signs are accepted, and both "$14" and "0x12C" are read as hexadecimal, giving 20 and 300.
    QTest::newRow("sign and hexadecimal") << QByteArray("[PC]\nLeft=-10\nTop=$14\nWidth=0x12C\nHeight=+200\n")
                                          << QRect(-10, 20, 300, 200);
    // Values that are not a whole int read as 0. That covers letters, trailing letters, 2147483648
    // (one past INT_MAX) and an empty value.
    QTest::newRow("unreadable values")
        << QByteArray("[PC]\nLeft=abc\nTop=12abc\nWidth=2147483648\nHeight=\n") << QRect(0, 0, 0, 0);
    // Keys with the right names under another section are not read.
    QTest::newRow("keys in another section") << QByteArray("[Other]\nLeft=10\nTop=20\n") << QRect(0, 0, 0, 0);
}

void TestForm1::startUp()
{
    QFETCH(QByteArray, ini);
    QFETCH(QRect, image1);

    TLabMap Map(ini);
    // Image1 takes its bounds from the file, but it stays hidden whatever the file says.
    QCOMPARE(Form1->Image1->BoundsRect(), image1);
    QVERIFY(!Form1->Image1->Visible());

    TPanel* Panel = Frame();
    QVERIFY(Panel);
    QCOMPARE(Panel->Owner(), Form1);
    QCOMPARE(Panel->Parent(), Form1);
    QVERIFY(!Panel->Visible());
    QVERIFY(!Panel->Handle()->isVisible());
    // In every row the frame starts at 0, 0, 185 x 41 with no caption, independent of the file.
    QCOMPARE(Panel->BoundsRect(), QRect(0, 0, 185, 41));
    QCOMPARE(Panel->BevelInner(), bvLowered);
    QCOMPARE(Panel->BevelOuter(), bvLowered);
    QCOMPARE(Panel->Caption(), QString());
    QCOMPARE(TForm1Inspector::OldLeft(Form1), 0);
    QCOMPARE(TForm1Inspector::OldTop(Form1), 0);
    QCOMPARE(Dragging, false);
    // Reading the settings must not write them.
    QCOMPARE(Map.Folder.ReadIni(), ini);
}

// --------------------------------------------------------------------- Add

void TestForm1::addCreatesIconAndLabel_data()
{
    QTest::addColumn<TAnswers>("answers");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("pos");

    // Answers are given in prompt order: name, X, Y. "defaults" types the offered 1 and 1. An
    // empty name is accepted, positions of ten million either way are kept, and "0x20" is read as
    // 32.
    QTest::newRow("PC1 at 100,50") << TAnswers{"PC1", "100", "50"} << "PC1" << QPoint(100, 50);
    QTest::newRow("defaults") << TAnswers{"PC2", "1", "1"} << "PC2" << QPoint(1, 1);
    QTest::newRow("empty name") << TAnswers{"", "1", "1"} << "" << QPoint(1, 1);
    QTest::newRow("largest position") << TAnswers{"PC3", "10000000", "-10000000"} << "PC3" << QPoint(10000000, -10000000);
    QTest::newRow("Unicode name, sign, hexadecimal")
        << TAnswers{QStringLiteral("電腦01"), "-5", "0x20"} << QStringLiteral("電腦01") << QPoint(-5, 32);
}

void TestForm1::addCreatesIconAndLabel()
{
    QFETCH(TAnswers, answers);
    QFETCH(QString, name);
    QFETCH(QPoint, pos);

    TLabMap Map;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    const int Count = Form1->ComponentCount();
    // The answers are queued in order, and each prompt the Add button raises takes the next one.
    Map.Dialogs().Answers.assign(answers.begin(), answers.end());
    Click(Map, Form1->Button1);

    const QList<TFakeDialogs::TAsked>& Asked = Map.Dialogs().Asked;
    // Exactly three prompts appear, name first, then X and Y. The trailing blanks in each prompt
    // are part of the expected text, and only X and Y offer "1" as a default.
    QCOMPARE(Asked.size(), 3);
    QCOMPARE(Asked[0].Caption, QStringLiteral("新增"));
    QCOMPARE(Asked[0].Prompt, QStringLiteral("輸入電腦名稱    "));
    QCOMPARE(Asked[0].Default, QString());
    QCOMPARE(Asked[1].Caption, QStringLiteral("X"));
    QCOMPARE(Asked[1].Prompt, QStringLiteral("輸入電腦image X座標    "));
    QCOMPARE(Asked[1].Default, QStringLiteral("1"));
    QCOMPARE(Asked[2].Caption, QStringLiteral("Y"));
    QCOMPARE(Asked[2].Prompt, QStringLiteral("輸入電腦image Y座標    "));
    QCOMPARE(Asked[2].Default, QStringLiteral("1"));
    QCOMPARE(Map.Dialogs().Errors, QStringList());

    // One click adds exactly two components, the image and then its label, after all existing
    // ones. That is why indexes Count and Count + 1 find them.
    QCOMPARE(Form1->ComponentCount(), Count + 2);
    auto* Image = dynamic_cast<TImage*>(Form1->Components(Count));
    auto* Label = dynamic_cast<TLabel*>(Form1->Components(Count + 1));
    QVERIFY(Image);
    QVERIFY(Label);

    QCOMPARE(Image->Name(), name);
    QCOMPARE(Image->Parent(), Form1);
    // The icon is always 32 x 32 at the typed position, stretched, and shows the AddPc bitmap.
    QCOMPARE(Image->BoundsRect(), QRect(pos, QSize(32, 32)));
    QVERIFY(Image->Visible());
    QVERIFY(Image->Stretch());
    auto* Bitmap = dynamic_cast<TBitmap*>(Image->Picture()->Graphic());
    QVERIFY(Bitmap);
    QCOMPARE(Bitmap->Image().convertToFormat(QImage::Format_RGB32), IconPicture());

    QCOMPARE(Label->Name(), name + QStringLiteral("Label"));
    QCOMPARE(Label->Parent(), Form1);
    QCOMPARE(Label->Left(), pos.x());
    // The label sits directly under the icon. For the first row its top is 50 + 32 = 82, and its
    // left is the icon's.
    QCOMPARE(Label->Top(), pos.y() + 32);
    QCOMPARE(Label->Caption(), name);
    QVERIFY(Label->Visible());

    // Pixels are compared only when the whole 32 x 32 square lies inside the client area. Rows
    // such as "largest position" put the icon far off the window.
    if (QRect(QPoint(0, 0), Form1->Handle()->size()).contains(QRect(pos, QSize(32, 32))))
        QCOMPARE(ShownAt(pos), IconPicture());
}

// -------------------------------------------------------------------- drag

void TestForm1::dragMovesIconInFrame()
{
    TLabMap Map;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    Add(Map, QStringLiteral("PC1"), 100, 50);
    TImage* PC1 = Icon(QStringLiteral("PC1"));
    TLabel* PC1Label = IconLabel(QStringLiteral("PC1"));
    QVERIFY(PC1 && PC1Label);
    TPanel* Panel = Frame();

    // The press starts the drag. The hidden frame is shown 2 pixels up and left of the icon, at
    // 98, 48, and 36 = 2 + 32 + 2 wide. The icon is moved into the frame at 2, 2 and its label at
    // 2, 34, and the press offset 10, 5 is recorded.
    Map.Mouse.Play(Press(Qt::LeftButton, InPC1));
    QVERIFY(Dragging);
    QVERIFY(Panel->Visible());
    QVERIFY(Panel->Handle()->isVisible());
    QCOMPARE(Panel->BoundsRect(), QRect(98, 48, 36, 47));
    QCOMPARE(PC1->Parent(), Panel);
    QCOMPARE(PC1->BoundsRect(), QRect(2, 2, 32, 32));
    QCOMPARE(PC1Label->Parent(), Panel);
    QCOMPARE(QPoint(PC1Label->Left(), PC1Label->Top()), QPoint(2, 34));
    QCOMPARE(TForm1Inspector::DownX(Form1), 10);
    QCOMPARE(TForm1Inspector::DownY(Form1), 5);
    QCOMPARE(ShownAt(QPoint(100, 50)), IconPicture());  // the press itself moves nothing on screen

    // A move of 30, 20 shifts the frame by the same amount, to 98 + 30 = 128 and 48 + 20 = 68. The
    // icon is therefore seen at 130, 70.
    Map.Mouse.Play(Move(InPC1 + QPoint(30, 20)));
    QCOMPARE(Panel->BoundsRect(), QRect(128, 68, 36, 47));
    QCOMPARE(PC1->Parent(), Panel);
    QCOMPARE(ShownAt(QPoint(130, 70)), IconPicture());

    // The release hands the icon and label back to the form at the frame's position plus their
    // offsets in it. The icon lands at 128 + 2 = 130 and 68 + 2 = 70, and the label at 70 + 32 =
    // 102. The frame is hidden but keeps its last bounds.
    Map.Mouse.Play(Release(Qt::LeftButton, InPC1 + QPoint(30, 20)));
    QVERIFY(!Dragging);
    QVERIFY(!Panel->Visible());
    QVERIFY(!Panel->Handle()->isVisible());
    QCOMPARE(Panel->BoundsRect(), QRect(128, 68, 36, 47));
    QCOMPARE(PC1->Parent(), Form1);
    QCOMPARE(PC1->BoundsRect(), QRect(130, 70, 32, 32));
    QCOMPARE(PC1Label->Parent(), Form1);
    QCOMPARE(QPoint(PC1Label->Left(), PC1Label->Top()), QPoint(130, 102));
    // Neither Qt nor the form may still hold the mouse. A widget left grabbing would receive all
    // later mouse input.
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QCOMPARE(CaptureControl(), nullptr);
    QCOMPARE(ShownAt(QPoint(130, 70)), IconPicture());
    QCOMPARE(Map.Dialogs().Errors, QStringList());
}

void TestForm1::gestures_data()
{
    QTest::addColumn<TGesture>("gesture");
    QTest::addColumn<QPoint>("icon");
    QTest::addColumn<QRect>("frame");

    const auto L = Qt::LeftButton;
    const auto R = Qt::RightButton;
    const auto M = Qt::MiddleButton;
    const QPoint P = InPC1;
    const QPoint D(30, 20);

    // Each row holds a gesture, the icon's final top-left and the frame's final bounds. A click or
    // double click leaves the frame around the icon at 98, 48 while the icon stays put.
    QTest::newRow("click") << TGesture{Press(L, P), Release(L, P)} << QPoint(100, 50) << QRect(98, 48, 36, 47);
    QTest::newRow("double click") << TGesture{DoubleClick(L, P)} << QPoint(100, 50) << QRect(98, 48, 36, 47);
    QTest::newRow("drag") << TGesture{Press(L, P), Move(P + D), Release(L, P + D)}
                          << QPoint(130, 70) << QRect(128, 68, 36, 47);
    // The icon follows only the latest pointer position. After moves of +10, +5, then +30, +20,
    // then -30, -20, it ends at 100 - 30 = 70 and 50 - 20 = 30.
    QTest::newRow("drag in steps, back past the start")
        << TGesture{Press(L, P), Move(P + QPoint(10, 5)), Move(P + D), Move(P - D), Release(L, P - D)}
        << QPoint(70, 30) << QRect(68, 28, 36, 47);
    // With the right or middle button the frame still ends around the icon at 98, 48, yet the move
    // does not carry the icon away from 100, 50.
    QTest::newRow("right button") << TGesture{Press(R, P), Move(P + D), Release(R, P + D)}
                                  << QPoint(100, 50) << QRect(98, 48, 36, 47);
    QTest::newRow("middle button") << TGesture{Press(M, P), Move(P + D), Release(M, P + D)}
                                   << QPoint(100, 50) << QRect(98, 48, 36, 47);
    // The drag goes on until the button that began it is released.
    QTest::newRow("second button during a drag")
        << TGesture{Press(L, P), Move(P + D), Press(R, P + D), Move(P + D + QPoint(10, 10)),
                    Release(R, P + D + QPoint(10, 10)), Move(P + D + QPoint(20, 20)), Release(L, P + D + QPoint(20, 20))}
        << QPoint(150, 90) << QRect(148, 88, 36, 47);
    QTest::newRow("second button pressed and released in place")
        << TGesture{Press(L, P), Move(P + D), Press(R, P + D), Release(R, P + D), Release(L, P + D)}
        << QPoint(130, 70) << QRect(128, 68, 36, 47);
    // Releasing the left button ends the drag at 130, 70. The later move with only the right
    // button held does not move the icon.
    QTest::newRow("left released first")
        << TGesture{Press(L, P), Move(P + D), Press(R, P + D), Release(L, P + D), Move(P + 2 * D), Release(R, P + 2 * D)}
        << QPoint(130, 70) << QRect(128, 68, 36, 47);
}

void TestForm1::gestures()
{
    QFETCH(TGesture, gesture);
    QFETCH(QPoint, icon);
    QFETCH(QRect, frame);

    TLabMap Map;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    Add(Map, QStringLiteral("PC1"), 100, 50);
    // PC2 is added so each row can show that moving PC1 never touches another icon or its label.
    Add(Map, QStringLiteral("PC2"), 300, 200);
    const int Count = Form1->ComponentCount();

    Map.Mouse.Play(gesture);

    QVERIFY(!Dragging);
    QVERIFY(!Frame()->Visible());
    QCOMPARE(Frame()->BoundsRect(), frame);
    QCOMPARE(Icon("PC1")->Parent(), Form1);
    QCOMPARE(Icon("PC1")->BoundsRect(), QRect(icon, QSize(32, 32)));
    QCOMPARE(IconLabel("PC1")->Parent(), Form1);
    QCOMPARE(QPoint(IconLabel("PC1")->Left(), IconLabel("PC1")->Top()), icon + QPoint(0, 32));
    QCOMPARE(Icon("PC2")->BoundsRect(), QRect(300, 200, 32, 32));
    QCOMPARE(QPoint(IconLabel("PC2")->Left(), IconLabel("PC2")->Top()), QPoint(300, 232));
    QCOMPARE(IconLabel("PC2")->Parent(), Form1);
    // No gesture adds or removes a component.
    QCOMPARE(Form1->ComponentCount(), Count);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QCOMPARE(CaptureControl(), nullptr);
    QCOMPARE(Map.Dialogs().Errors, QStringList());
}

void TestForm1::lostCaptureEndsDrag_data()
{
    QTest::addColumn<QString>("how");
    // These are three ways the form can lose the mouse while a drag is under way.
    QTest::newRow("another window activated") << "activate";
    QTest::newRow("form hidden") << "hide";
    QTest::newRow("form closed") << "close";
}

void TestForm1::lostCaptureEndsDrag()
{
    QFETCH(QString, how);

    TLabMap Map;
    Form1->Handle()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Map.Window()));
    Add(Map, QStringLiteral("PC1"), 100, 50);
    Map.Mouse.Play(Press(Qt::LeftButton, InPC1));
    Map.Mouse.Play(Move(InPC1 + QPoint(30, 20)));
    QVERIFY(Dragging);

    // Other is declared outside the branch so it stays alive, and keeps activation, until the case
    // ends.
    QWidget Other;
    if (how == QLatin1String("activate")) {
        Other.resize(100, 100);
        Other.show();
        Other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Other));
    } else if (how == QLatin1String("hide")) {
        Form1->Hide();
    } else {
        Form1->Close();
    }

    // As a release where the frame stands would have ended it.
    QVERIFY(!Dragging);
    QVERIFY(!Frame()->Visible());
    // The frame and icon stay where the last move put them: frame at 128, 68, icon at 130, 70,
    // label at 130, 102.
    QCOMPARE(Frame()->BoundsRect(), QRect(128, 68, 36, 47));
    QCOMPARE(Icon("PC1")->Parent(), Form1);
    QCOMPARE(Icon("PC1")->BoundsRect(), QRect(130, 70, 32, 32));
    QCOMPARE(IconLabel("PC1")->Parent(), Form1);
    QCOMPARE(QPoint(IconLabel("PC1")->Left(), IconLabel("PC1")->Top()), QPoint(130, 102));
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QCOMPARE(CaptureControl(), nullptr);

    // The button is still held: its late moves over the icon and its
    // release must change nothing.
    if (!Form1->Visible()) {
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    }
    // The snapshot is compared after each late move and after the release, so any change is caught
    // at the step that made it.
    const QStringList After = MapState();
    Map.Mouse.Play(Move(QPoint(140, 80)));
    Map.Mouse.Play(Move(QPoint(150, 90)));
    QCOMPARE(MapState(), After);
    Map.Mouse.Play(Release(Qt::LeftButton, QPoint(150, 90)));
    QCOMPARE(MapState(), After);
    QCOMPARE(Map.Dialogs().Errors, QStringList());
}

void TestForm1::freeingFormMidDrag()
{
    TLabMap Map;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    Add(Map, QStringLiteral("PC1"), 100, 50);
    Add(Map, QStringLiteral("PC2"), 300, 200);
    Map.Mouse.Play(Press(Qt::LeftButton, InPC1));
    Map.Mouse.Play(Move(InPC1 + QPoint(30, 20)));
    QVERIFY(Dragging);

    // FormDestroy deletes the frame with the icon and its label in it; the
    // form then frees them once each (the sanitizer build checks this).
    TComponent::Free(Form1);
    // The pointer is reset by hand. Otherwise init, which requires Form1 to be null before every
    // case, would fail the next case.
    Form1 = nullptr;
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QCOMPARE(CaptureControl(), nullptr);
    QCOMPARE(Map.Dialogs().Errors, QStringList());
}

// --------------------------------------------------------------- Save/Load

void TestForm1::dragStaysInsideTheWindow_data()
{
    QTest::addColumn<QPoint>("release");  // window coordinates
    QTest::addColumn<QSize>("client");  // the window as the user sized it; empty: as designed
    QTest::addColumn<QPoint>("frame");  // where the frame ends; -1: at the far edge

    // From the press at 110, 55, a release at x = -300 would put the frame at 98 - 410, so it is
    // held at 0. The y of 55 leaves the frame's top at 48.
    QTest::newRow("left of the window") << QPoint(-300, 55) << QSize() << QPoint(0, 48);
    QTest::newRow("above the window") << QPoint(110, -200) << QSize() << QPoint(98, 0);
    // A -1 in the frame column means the far edge of the frame-and-label area must touch the
    // client area's far edge.
    QTest::newRow("beyond both far edges") << QPoint(5000, 4000) << QSize() << QPoint(-1, -1);
    QTest::newRow("far beyond the top left") << QPoint(-1000000, -1000000) << QSize() << QPoint(0, 0);
    // A release at 20, 20 is a delta of -90, -35, giving 98 - 90 = 8 and 48 - 35 = 13, still
    // inside, so it is not clamped.
    QTest::newRow("just inside stays as dragged") << QPoint(20, 20) << QSize() << QPoint(8, 13);
    QTest::newRow("window made smaller") << QPoint(900, 700) << QSize(300, 200) << QPoint(-1, -1);
    // In an 800 x 600 window, a release at 740, 500 gives 98 + 630 = 728 and 48 + 445 = 493, which
    // fit without clamping.
    QTest::newRow("window made larger") << QPoint(740, 500) << QSize(800, 600) << QPoint(728, 493);
}

void TestForm1::dragStaysInsideTheWindow()
{
    QFETCH(QPoint, release);
    QFETCH(QSize, client);
    QFETCH(QPoint, frame);

    TLabMap Map;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    Add(Map, QStringLiteral("PC1"), 100, 50);
    // A default QSize is invalid, meaning the window keeps its designed size. QTRY_COMPARE waits
    // until the resize has reached the form's client size.
    if (client.isValid()) {
        Form1->Handle()->resize(client);
        QTRY_COMPARE(QSize(Form1->ClientWidth(), Form1->ClientHeight()), client);
    }
    // Client is the area every later check requires the frame, icon and label to stay inside.
    const QRect Client(0, 0, Form1->ClientWidth(), Form1->ClientHeight());

    // The button is still held after this sequence, so the frame can be checked mid-drag before
    // the release.
    Map.Mouse.Play({Press(Qt::LeftButton, InPC1), Move(InPC1 + QPoint(3, 3)), Move(release)});
    // Already while dragging, the frame stays in the window.
    QVERIFY(Client.contains(Frame()->BoundsRect()));
    Map.Mouse.Play(Release(Qt::LeftButton, release));

    const QRect Icon1 = Icon(QStringLiteral("PC1"))->BoundsRect();
    const QRect Label1 = IconLabel(QStringLiteral("PC1"))->BoundsRect();
    QVERIFY2(Client.contains(Icon1), qPrintable(QStringLiteral("icon at %1,%2").arg(Icon1.x()).arg(Icon1.y())));
    QVERIFY2(Client.contains(Label1), qPrintable(QStringLiteral("label at %1,%2").arg(Label1.x()).arg(Label1.y())));
    const QRect Dropped = Frame()->BoundsRect();
    // The icon lies 2 pixels inside the dropped frame. Its label starts on the row below the
    // icon's last pixel row, because bottomLeft is y + 31 and adding 1 gives y + 32.
    QCOMPARE(Icon1.topLeft(), Dropped.topLeft() + QPoint(2, 2));
    QCOMPARE(Label1.topLeft(), Icon1.bottomLeft() + QPoint(0, 1));
    // The frame goes as far as the pointer, up to the window's edge.
    const QRect Carried = Dropped.united(Label1);
    // A negative expected coordinate selects the far-edge check. Otherwise the frame's left or top
    // must equal the given value exactly.
    QCOMPARE(frame.x() < 0 ? Carried.right() : Dropped.left(), frame.x() < 0 ? Client.right() : frame.x());
    QCOMPARE(frame.y() < 0 ? Carried.bottom() : Dropped.top(), frame.y() < 0 ? Client.bottom() : frame.y());

    // The icon can be pressed and dragged again.
    Map.Mouse.Play({Press(Qt::LeftButton, Icon1.center()), Move(QPoint(200, 150)), Release(Qt::LeftButton, QPoint(200, 150))});
    QCOMPARE(Icon(QStringLiteral("PC1"))->BoundsRect().center(), QPoint(200, 150));
    QCOMPARE(Map.Dialogs().Errors, QStringList());
}

// The picture's stored bounds, as a table's first columns.
static void AddBoundsColumns()
{
    // Both tables that store bounds share these four columns, so their QFETCH names agree.
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
}

void TestForm1::dragFromAnyStoredPosition_data()
{
    AddBoundsColumns();
    QTest::addColumn<QPoint>("dropped");  // in the designed 625 x 463 client area

    // With INT_MAX bounds, the frame is clamped to the far edges at 625 - 36 = 589 and 463 - 47 =
    // 416. The icon sits 2 inside, at 591 and 418.
    QTest::newRow("largest ints") << INT_MAX << INT_MAX << 32 << 32 << QPoint(625 - 34, 463 - 45);
    // With the most negative bounds, the frame is clamped to 0, 0, and the icon at 2, 2.
    QTest::newRow("smallest ints") << INT_MIN << INT_MIN << 32 << 32 << QPoint(2, 2);
    QTest::newRow("largest sizes") << INT_MIN << INT_MAX << INT_MAX << INT_MAX << QPoint(2, 2);
    // Sizes play no part in the move. The press at 5, 5 and move to 10, 10 shift the picture by 5,
    // 5 to 105, 55.
    QTest::newRow("negative sizes") << 100 << 50 << -17 << INT_MIN << QPoint(105, 55);
}

void TestForm1::dragFromAnyStoredPosition()
{
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QPoint, dropped);

    // Image1 takes its bounds from the settings file and carries the drag
    // handlers; it is pressed here as a user would press a shown icon.
    TLabMap Map(QStringLiteral("[PC]\nLeft=%1\nTop=%2\nWidth=%3\nHeight=%4\n").arg(left).arg(top).arg(width).arg(height).toUtf8());
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    TImage* Image1 = Form1->Image1;
    QCOMPARE(QList<int>({Image1->Left(), Image1->Top(), Image1->Width(), Image1->Height()}), QList<int>({left, top, width, height}));

    // Image1 is hidden after start-up (see designedWindow), so its handlers are called directly
    // with the state a held left button gives.
    const TShiftState Held = TShiftState() << ssLeft;
    Form1->Image1MouseDown(Image1, mbLeft, Held, 5, 5);
    QVERIFY(Dragging);
    Form1->Image1MouseMove(Image1, Held, 10, 10);
    Form1->Image1MouseUp(Image1, mbLeft, TShiftState(), 10, 10);

    QVERIFY(!Dragging);
    QCOMPARE(QPoint(Image1->Left(), Image1->Top()), dropped);
    // Only the position changes. Width and height come back as stored, even when negative or
    // INT_MAX.
    QCOMPARE(Image1->Width(), width);
    QCOMPARE(Image1->Height(), height);
    QCOMPARE(Image1->Parent(), Form1);
    QCOMPARE(Map.Dialogs().Errors, QStringList());
}

void TestForm1::addTakesNamesOfEveryScript_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("otherSpelling");

    // In each row the second spelling must find the same icon. The Vietnamese rows pair the
    // precomposed á (U+00E1) with a followed by a combining acute accent (U+0301), which Unicode
    // treats as canonically equivalent.
    QTest::newRow("Thai") << "คอมพิวเตอร์" << "คอมพิวเตอร์";
    QTest::newRow("Hindi") << "कंप्यूटर" << "कंप्यूटर";
    QTest::newRow("Vietnamese, decomposed") << QStringLiteral("ma\u0301y") << QStringLiteral("m\u00E1y");
    QTest::newRow("Vietnamese, composed") << QStringLiteral("m\u00E1y") << QStringLiteral("ma\u0301y");
}

void TestForm1::addTakesNamesOfEveryScript()
{
    QFETCH(QString, name);
    QFETCH(QString, otherSpelling);

    TLabMap Map;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    Add(Map, name, 100, 50);
    QCOMPARE(Map.Dialogs().Errors, QStringList());
    QVERIFY(Icon(name));
    QCOMPARE(Icon(otherSpelling), Icon(name));
    QCOMPARE(IconLabel(otherSpelling), IconLabel(name));
    QCOMPARE(IconLabel(name)->Caption(), name);

    // The name label rides along in a drag, whichever spelling was typed.
    Map.Mouse.Play({Press(Qt::LeftButton, InPC1), Move(InPC1 + QPoint(30, 20)), Release(Qt::LeftButton, InPC1 + QPoint(30, 20))});
    // The icon moved from 100, 50 by 30, 20, and its label followed to 130, 102.
    QCOMPARE(Icon(name)->BoundsRect().topLeft(), QPoint(130, 70));
    QCOMPARE(QPoint(IconLabel(name)->Left(), IconLabel(name)->Top()), QPoint(130, 102));

    // The other spelling is the same name, so it is taken.
    const QStringList Before = MapState();
    // Adding under the other spelling raises exactly one error and leaves the map unchanged.
    Add(Map, otherSpelling, 300, 200);
    QCOMPARE(Map.Dialogs().Errors.size(), 1);
    QCOMPARE(MapState(), Before);
}

void TestForm1::saveWritesFrame_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("actions");  // A: add PC1 at 100,50  C: click it  D: drag it by 30,20  L: Load
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QStringList>("saved");

    // After start-up the frame is saved as it was made, with offsets 0.
    QTest::newRow("right after start-up") << QByteArray() << "" << QRect(0, 0, 185, 41)
                                          << SavedLines(0, 0, 185, 41, 0, 0);
    // A drag or click saves the frame's position, and OffsetX and OffsetY as its negation: 128, 68
    // gives -128, -68.
    QTest::newRow("after a drag") << QByteArray() << "AD" << QRect(128, 68, 36, 47)
                                  << SavedLines(128, 68, 36, 47, -128, -68);
    QTest::newRow("after a click") << QByteArray() << "AC" << QRect(98, 48, 36, 47)
                                   << SavedLines(98, 48, 36, 47, -98, -48);
    // Load with no file sets the frame to 0, 0, 0, 0. A file with only Left gives 15, 0, 0, 0 and
    // offsets -15, 0.
    QTest::newRow("Load without a file") << QByteArray() << "L" << QRect(0, 0, 0, 0) << SavedLines(0, 0, 0, 0, 0, 0);
    QTest::newRow("Load of only Left") << QByteArray("[PC]\nLeft=15\n") << "L" << QRect(15, 0, 0, 0)
                                       << SavedLines(15, 0, 0, 0, -15, 0);
    // A drag after a Load overrides the loaded frame.
    QTest::newRow("Load, then drag") << QByteArray("[PC]\nLeft=15\n") << "LAD" << QRect(128, 68, 36, 47)
                                     << SavedLines(128, 68, 36, 47, -128, -68);
    // The file's own OffsetX, OffsetY, OldLeft and OldTop are not written back. The offsets are
    // recomputed as -7, -9 from Left and Top, and the Old keys are saved as 0.
    QTest::newRow("Load of a saved file with stale offsets")
        << QByteArray("[PC]\nLeft=7\nTop=9\nWidth=50\nHeight=60\nOffsetX=5\nOffsetY=5\nOldLeft=3\nOldTop=3\n")
        << "L" << QRect(7, 9, 50, 60) << SavedLines(7, 9, 50, 60, -7, -9);
}

void TestForm1::saveWritesFrame()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, actions);
    QFETCH(QRect, frame);
    QFETCH(QStringList, saved);

    TLabMap Map(ini);
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    // Each letter runs one step in order, so "LAD" loads, adds and then drags.
    for (QChar Action : actions) {
        switch (Action.toLatin1()) {
        case 'A': Add(Map, QStringLiteral("PC1"), 100, 50); break;
        case 'C': Map.Mouse.Play({Press(Qt::LeftButton, InPC1), Release(Qt::LeftButton, InPC1)}); break;
        case 'D':
            Map.Mouse.Play({Press(Qt::LeftButton, InPC1), Move(InPC1 + QPoint(30, 20)),
                            Release(Qt::LeftButton, InPC1 + QPoint(30, 20))});
            break;
        case 'L': Click(Map, Form1->Button5); break;
        // QFAIL ends the case at once, so a mistyped action string cannot pass.
        default: QFAIL("unknown action");
        }
    }
    QCOMPARE(Frame()->BoundsRect(), frame);
    QVERIFY(!Frame()->Visible());

    // Save runs twice. The second run must write byte-for-byte the same file and leave the frame
    // where it was.
    Click(Map, Form1->Button4);
    const QByteArray First = Map.Folder.ReadIni();
    QCOMPARE(Lines(First), saved);
    Click(Map, Form1->Button4);
    QCOMPARE(Map.Folder.ReadIni(), First);
    QCOMPARE(Map.Dialogs().Errors, QStringList());
    QCOMPARE(Frame()->BoundsRect(), frame);
}

void TestForm1::loadRestoresSavedFrame()
{
    TLabMap Map;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    // Image1's bounds are kept so the check after Load can show that Load does not touch Image1.
    const QRect Image1 = Form1->Image1->BoundsRect();
    Add(Map, QStringLiteral("PC1"), 100, 50);
    Map.Mouse.Play({Press(Qt::LeftButton, InPC1), Move(InPC1 + QPoint(30, 20)), Release(Qt::LeftButton, InPC1 + QPoint(30, 20))});
    Click(Map, Form1->Button4);
    // The press at 140, 75 falls inside the icon, now at 130, 70. Moving to 200, 150 shifts
    // everything by 60, 75, putting the frame at 128 + 60 = 188 and 68 + 75 = 143.
    Map.Mouse.Play({Press(Qt::LeftButton, QPoint(140, 75)), Move(QPoint(200, 150)), Release(Qt::LeftButton, QPoint(200, 150))});
    QCOMPARE(Frame()->BoundsRect(), QRect(188, 143, 36, 47));

    // Load brings the frame back to the 128, 68 that was saved before the second drag.
    Click(Map, Form1->Button5);

    QCOMPARE(Frame()->BoundsRect(), QRect(128, 68, 36, 47));
    QVERIFY(!Frame()->Visible());
    QCOMPARE(Form1->Image1->BoundsRect(), Image1);
    QCOMPARE(Icon("PC1")->BoundsRect(), QRect(190, 145, 32, 32));  // Load moves the frame only
    QCOMPARE(Map.Dialogs().Errors, QStringList());
}

void TestForm1::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("obstacle");

    // The first row makes the settings path a folder holding one file. The third pads the file
    // with TIniFile::MaxFileSize semicolons so it exceeds that size.
    QTest::newRow("settings path is a folder") << "labmap" << "folder";
    // The file itself can be written, but not the temporary copy beside it
    // that an atomic replacement needs.
    QTest::newRow("no room for the temporary name") << QString(250, QLatin1Char('m')) << "file";
    QTest::newRow("settings file too large to rewrite") << "labmap" << "large";
}

void TestForm1::failedSaveKeepsOldFile()
{
    QFETCH(QString, exeName);
    QFETCH(QString, obstacle);

    TLabMap Map({}, exeName);
    const QString Ini = Map.Folder.IniPath();
    // Old is the exact content that must still be there after the failed Save.
    QByteArray Old = "; written by hand\n[PC]\nLeft=1\n";
    if (obstacle == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(Ini));
        Old = "kept";
        QFile Inside(Ini + QStringLiteral("/keep.txt"));
        QVERIFY(Inside.open(QIODevice::WriteOnly));
        Inside.write(Old);
    } else {
        if (obstacle == QLatin1String("large"))
            Old += QByteArray(TIniFile::MaxFileSize, ';');
        Map.Folder.WriteIni(Old);
    }
    // The folder listing is taken before the Save. An identical listing afterwards shows no
    // temporary or partial file was left beside the settings.
    const QStringList Neighbours = Map.Folder.Entries();
    Add(Map, QStringLiteral("PC1"), 100, 50);
    Map.Mouse.Play({Press(Qt::LeftButton, InPC1), Move(InPC1 + QPoint(30, 20)), Release(Qt::LeftButton, InPC1 + QPoint(30, 20))});

    Click(Map, Form1->Button4);

    // The failure is reported as exactly one error, and its text names the settings path.
    QCOMPARE(Map.Dialogs().Errors.size(), 1);
    QVERIFY2(Map.Dialogs().Errors[0].contains(Ini), qPrintable(Map.Dialogs().Errors[0]));
    if (obstacle == QLatin1String("folder")) {
        QVERIFY(QFileInfo(Ini).isDir());
        QFile Inside(Ini + QStringLiteral("/keep.txt"));
        QVERIFY(Inside.open(QIODevice::ReadOnly));
        QCOMPARE(Inside.readAll(), Old);
        QCOMPARE(FolderEntries(Ini), QStringList{"keep.txt"});
    } else {
        QCOMPARE(Map.Folder.ReadIni(), Old);
    }
    QCOMPARE(Map.Folder.Entries(), Neighbours);
    // A failed Save leaves the frame at its dragged position and no drag in progress.
    QCOMPARE(Frame()->BoundsRect(), QRect(128, 68, 36, 47));
    QVERIFY(!Dragging);
}

void TestForm1::saveKeepsRestOfFile()
{
    // The file mixes CRLF line ends, comments, an [Other] section with its own Left, a comment and
    // an unknown key inside [PC], and a trailing section.
    const QByteArray Before = "; lab settings\r\n[Other]\r\nLeft=999\r\n\r\n[PC]\r\n; kept inside\r\nLeft=5\r\nExtra=x\r\n[Tail]\r\nK=v\r\n";
    TLabMap Map(Before);
    // Only Left=5 is read from [PC], so Top, Width and Height are 0.
    QCOMPARE(Form1->Image1->BoundsRect(), QRect(5, 0, 0, 0));

    Click(Map, Form1->Button4);

    const QStringList After = Lines(Map.Folder.ReadIni());
    // Every other line stays, in its order.
    int At = 0;
    for (const QString& Line : Lines(Before)) {
        if (Line == QLatin1String("Left=5"))
            continue;
        const int Found = After.indexOf(Line, At);
        QVERIFY2(Found >= 0, qPrintable(Line));
        At = Found + 1;
    }
    // The [Other] line appears exactly once.
    QCOMPARE(After.count(QStringLiteral("Left=999")), 1);
    TIniFile Saved(Map.Folder.IniPath());
    QCOMPARE(Saved.ReadInteger("Other", "Left", 0), 999);
    QCOMPARE(Saved.ReadString("PC", "Extra", ""), QStringLiteral("x"));
    QCOMPARE(Saved.ReadString("Tail", "K", ""), QStringLiteral("v"));
    // Save writes the frame's start-up bounds 0, 0, 185, 41, not Image1's 5, 0, 0, 0. The default
    // of -1 makes a missing key fail.
    const QList<int> Expected = {0, 0, 185, 41, 0, 0, 0, 0};
    const QStringList Keys = {"Left", "Top", "Width", "Height", "OffsetX", "OffsetY", "OldLeft", "OldTop"};
    for (int I = 0; I < Keys.size(); ++I)
        QCOMPARE(Saved.ReadInteger("PC", Keys[I], -1), Expected[I]);
    QCOMPARE(Map.Dialogs().Errors, QStringList());
}

void TestForm1::renamedProgramUsesItsOwnSettings()
{
    // A program named "map" reads and writes map.ini beside it.
    TLabMap Map("[PC]\nLeft=3\nTop=4\nWidth=5\nHeight=6\n", QStringLiteral("map"));
    QCOMPARE(Map.Folder.IniPath(), Map.Folder.Path(QStringLiteral("map.ini")));
    QCOMPARE(Form1->Image1->BoundsRect(), QRect(3, 4, 5, 6));

    Click(Map, Form1->Button4);

    // Save writes the frame at 0, 0, not the 3, 4 read into Image1, and creates no labmap.ini.
    QCOMPARE(Lines(Map.Folder.ReadIni()).mid(0, 3), QStringList({"[PC]", "Left=0", "Top=0"}));
    QVERIFY(!QFile::exists(Map.Folder.Path(QStringLiteral("labmap.ini"))));
    QCOMPARE(Map.Dialogs().Errors, QStringList());
}

void TestForm1::loadThenSaveKeepsEveryValue_data()
{
    AddBoundsColumns();

    // The rows cover values past 0xFFFFFF and the int extremes for each bound.
    QTest::newRow("edited settings file") << 20000000 << INT_MIN << INT_MAX << -17;
    QTest::newRow("at the old limit") << 0xFFFFFF << -0xFFFFFF << 0xFFFFFF << 0;
    QTest::newRow("just beyond it") << 0x1000000 << -0x1000000 << 0x1000000 << -1;
    QTest::newRow("largest ints") << INT_MAX << INT_MAX << INT_MAX << INT_MAX;
    QTest::newRow("smallest ints") << INT_MIN << INT_MIN << INT_MIN << INT_MIN;
}

void TestForm1::loadThenSaveKeepsEveryValue()
{
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);

    TLabMap Map;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    // The file is written after start-up, so only the Load click reads it before Save writes it
    // back.
    Map.Folder.WriteIni(QStringLiteral("[PC]\nLeft=%1\nTop=%2\nWidth=%3\nHeight=%4\n").arg(left).arg(top).arg(width).arg(height).toUtf8());
    Click(Map, Form1->Button5);
    Click(Map, Form1->Button4);

    // The offsets are the true differences, beyond the int range if need be.
    QCOMPARE(Lines(Map.Folder.ReadIni()),
             QStringList({"[PC]", QStringLiteral("Left=%1").arg(left), QStringLiteral("Top=%1").arg(top),
                          QStringLiteral("Width=%1").arg(width), QStringLiteral("Height=%1").arg(height),
                          QStringLiteral("OffsetX=%1").arg(-qint64(left)), QStringLiteral("OffsetY=%1").arg(-qint64(top)),
                          "OldLeft=0", "OldTop=0"}));
    QCOMPARE(Map.Dialogs().Errors, QStringList());
}

// ------------------------------------------------------------------- Close

void TestForm1::closeHidesWithoutSaving()
{
    TLabMap Map;
    QVERIFY(QTest::qWaitForWindowExposed(Map.Window()));
    Add(Map, QStringLiteral("PC1"), 100, 50);
    Map.Mouse.Play({Press(Qt::LeftButton, InPC1), Move(InPC1 + QPoint(30, 20)), Release(Qt::LeftButton, InPC1 + QPoint(30, 20))});
    // The questions from Add are cleared, so any dialog raised by Close would show up.
    Map.Dialogs().Asked.clear();

    // Button6 hides the form, shows no dialog and writes no settings file, even after a drag.
    Click(Map, Form1->Button6);

    QVERIFY(!Form1->Visible());
    QVERIFY(!Form1->Handle()->isVisible());
    QVERIFY(Map.Dialogs().Asked.isEmpty());
    QCOMPARE(Map.Dialogs().Errors, QStringList());
    QVERIFY(!QFile::exists(Map.Folder.IniPath()));
}

LABMAP_TEST_MAIN(TestForm1)
#include "tst_form1.moc"
