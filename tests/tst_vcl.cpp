/*
 * Exercises a component layer of owned components, forms and controls built on Qt widgets. Areas
 * covered: ownership and freeing, component names, mouse routing to windowless graphic controls,
 * bounds limits, the boundary that reports handler exceptions, reading form definitions, pictures,
 * event handlers, controls and input dialogs. Helpers in the anonymous namespace build the
 * fixtures: TTracked logs each destruction, TInputForm shows a form of overlapping controls and
 * drives a real pointer through its window, and TMouseLog records each delivered mouse event as
 * one line. The cleanup slot runs after every test, clears any press or grab left behind, then
 * fails the test that left it.
 */
#include "TestSupport.h"

#include "vcl/FormReader.h"

#include <QDir>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QPainter>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QRandomGenerator>
#include <QTextLayout>
#include <QTimer>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Frees the way owners do, so OnDestroy runs, even when a check fails early.
struct TFreeComponent
{
    // QCOMPARE and QVERIFY return from the test function on failure, so a TOwned fixture still
    // goes through Free rather than being leaked.
    void operator()(TComponent* C) const { TComponent::Free(C); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFreeComponent>;

// Names itself Tag and writes Tag to Log when destroyed, so a test sees who
// was freed, in which order and how often.
template <class Base>
class TTracked : public Base
{
public:
    // The name is set in the constructor body, after Base is built and registered with its owner.
    // Tags under one owner must therefore differ, because SetName refuses duplicates.
    TTracked(TComponent* AOwner, const QString& Tag, QStringList& Log)
        : Base(AOwner)
        , FTag(Tag)
        , FLog(Log)
    {
        this->SetName(Tag);
    }
    // The tag is appended before Base's destructor runs and frees what the object owns. That is
    // why an owner appears in Log ahead of its components.
    ~TTracked() override { FLog.append(FTag); }

private:
    QString FTag;
    // A reference: the list must outlive every tracked object that writes to it.
    QStringList& FLog;
};

// Owner with A, B (owning B1) and C, created in that order, all tracked.
struct TTrackedTree
{
    // The initialisers run in declaration order, so creation order is Owner, A, B, B1, C. Owner
    // ends up with 3 components, because B1 belongs to B.
    explicit TTrackedTree(QStringList& Log)
        : Owner(new TTracked<TComponent>(nullptr, QStringLiteral("Owner"), Log))
        , A(new TTracked<TComponent>(Owner, QStringLiteral("A"), Log))
        , B(new TTracked<TComponent>(Owner, QStringLiteral("B"), Log))
        , B1(new TTracked<TComponent>(B, QStringLiteral("B1"), Log))
        , C(new TTracked<TComponent>(Owner, QStringLiteral("C"), Log))
    {
    }

    TComponent* Owner;
    TComponent* A;
    TComponent* B;
    TComponent* B1;
    TComponent* C;
};

// Gives "?" for a null Sender as well, since dynamic_cast of a null pointer yields null.
QString NameOf(TObject* Sender)
{
    auto* C = dynamic_cast<TComponent*>(Sender);
    return C ? C->Name() : QStringLiteral("?");
}

QString ButtonName(TMouseButton B)
{
    switch (B) {
    case mbLeft: return QStringLiteral("left");
    case mbRight: return QStringLiteral("right");
    case mbMiddle: return QStringLiteral("middle");
    }
    return QStringLiteral("?");
}

// Every mouse event the layer delivers to the watched controls, one line each:
// "down Image1 left 10,10 [8]" (the number is the shift state's bits).
class TMouseLog
{
public:
    // Replaces the control's three mouse handlers. S is the control the layer chose as receiver,
    // and X,Y are in that control's coordinates, so a log line shows both routing and mapping.
    void Watch(TControl* C)
    {
        C->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, int X, int Y) {
            Add(QStringLiteral("down %1 %2 %3,%4 [%5]").arg(NameOf(S), ButtonName(B)).arg(X).arg(Y).arg(Sh.ToInt()), S);
        };
        C->OnMouseMove = [this](TObject* S, TShiftState Sh, int X, int Y) {
            Add(QStringLiteral("move %1 %2,%3 [%4]").arg(NameOf(S)).arg(X).arg(Y).arg(Sh.ToInt()), S);
        };
        C->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, int X, int Y) {
            Add(QStringLiteral("up %1 %2 %3,%4 [%5]").arg(NameOf(S), ButtonName(B)).arg(X).arg(Y).arg(Sh.ToInt()), S);
        };
    }

    QStringList Lines;
    // Runs after each logged event with its kind ("down", "move", "up").
    std::function<void(const QString& Kind, TObject* Sender)> After;

private:
    // After runs only once the line is appended, so a handler that reparents or captures sees its
    // own event already logged. Kind is the first word of the line.
    void Add(const QString& Line, TObject* Sender)
    {
        Lines.append(Line);
        if (After)
            After(Line.section(QLatin1Char(' '), 0, 0), Sender);
    }
};

// A shown 400 x 300 form (client area) with, in window coordinates:
//   Image1 (10,10 50x50) and Image2 (40,40 50x50) overlapping, Image2 on top;
//   Hidden (10,200 50x50), invisible; Under (190,90 30x30), partly beneath
//   Panel1 (200,100 150x150), which holds Inner (its 10,10 30x30); Button1.
// Mouse input goes through the window, as a real pointer's does; buttons still
// held when the fixture ends are released so QTest's state stays clean.
class TInputForm
{
public:
    // The frame size is added so the client area is exactly 400 x 300. Button1's centre, at
    // 57,272, is where the click tests aim. Under spans 190..219 by 90..119, and Panel1 starts at
    // 200,100, so the two overlap.
    TInputForm()
        : Form(new TForm(Application))
    {
        Form->SetName(QStringLiteral("InputForm"));
        Form->SetBounds(100, 100, 400 + TForm::FrameWidth, 300 + TForm::FrameHeight);
        Log.Watch(Form.get());
        Image1 = MakeImage(QStringLiteral("Image1"), Form.get(), QRect(10, 10, 50, 50));
        Image2 = MakeImage(QStringLiteral("Image2"), Form.get(), QRect(40, 40, 50, 50));
        Hidden = MakeImage(QStringLiteral("Hidden"), Form.get(), QRect(10, 200, 50, 50));
        // Hidden stays in the control list but is invisible, so a point inside it must reach the
        // form.
        Hidden->Hide();
        Under = MakeImage(QStringLiteral("Under"), Form.get(), QRect(190, 90, 30, 30));
        Panel1 = new TPanel(Form.get());
        Panel1->SetName(QStringLiteral("Panel1"));
        Panel1->SetParent(Form.get());
        Panel1->SetBounds(200, 100, 150, 150);
        Log.Watch(Panel1);
        // Inner is parented to Panel1 but owned by the form, like every image here, so Form's
        // FindComponent and freeing both reach it.
        Inner = MakeImage(QStringLiteral("Inner"), Panel1, QRect(10, 10, 30, 30));
        Button1 = new TButton(Form.get());
        Button1->SetName(QStringLiteral("Button1"));
        Button1->SetParent(Form.get());
        Button1->SetBounds(20, 260, 75, 25);
    }

    // Runs before the members are destroyed, so the form still exists when its held buttons are
    // released at the pointer's last position.
    ~TInputForm()
    {
        for (Qt::MouseButton B : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton})
            if (Held & B)
                Release(B, LastPos);
    }

    bool Show()
    {
        Form->Show();
        return QTest::qWaitForWindowExposed(Form->Handle());
    }

    // QTest sends events to the top-level QWindow. Qt then picks the widget under the point, as it
    // would for a real pointer, instead of the test choosing a receiver.
    QWindow* Window() const { return Form->Handle()->windowHandle(); }

    // Held and LastPos record the press so the destructor can end it if a check fails first.
    void Press(Qt::MouseButton B, QPoint Pos)
    {
        Held |= B;
        LastPos = Pos;
        QTest::mousePress(Window(), B, Qt::NoModifier, Pos);
    }
    void Release(Qt::MouseButton B, QPoint Pos)
    {
        Held &= ~B;
        LastPos = Pos;
        QTest::mouseRelease(Window(), B, Qt::NoModifier, Pos);
    }
    void Move(QPoint Pos)
    {
        LastPos = Pos;
        QTest::mouseMove(Window(), Pos);
    }

    // What a drag handler does: on the press on Image1, lift it into the
    // frame Panel1 and make the frame hold the mouse.
    void LiftOnPress()
    {
        // Runs inside the down handler, in the middle of dispatching the press. Image1 moves into
        // Panel1 at 5,5 and the panel's widget takes the grab, yet the tests expect CaptureControl
        // to stay Image1.
        Log.After = [this](const QString& Kind, TObject* Sender) {
            if (Kind != QLatin1String("down") || Sender != Image1)
                return;
            Image1->SetParent(Panel1);
            Image1->SetBounds(5, 5, 50, 50);
            SetCapture(Panel1->Handle());
        };
    }

    TMouseLog Log;  // outlives the form whose handlers point at it
    TOwned<TForm> Form;
    TImage* Image1;
    TImage* Image2;
    TImage* Hidden;
    TImage* Under;
    TPanel* Panel1;
    TImage* Inner;
    TButton* Button1;

private:
    // The owner is always the form, even when Parent is a panel, so ownership and parenting differ
    // for Inner.
    TImage* MakeImage(const QString& Name, TWinControl* Parent, const QRect& R)
    {
        auto* Image = new TImage(Form.get());
        Image->SetName(Name);
        Image->SetParent(Parent);
        Image->SetBounds(R.x(), R.y(), R.width(), R.height());
        Log.Watch(Image);
        return Image;
    }

    // Qt::MouseButtons default-constructs with no flags set, so nothing is held at first.
    Qt::MouseButtons Held;
    QPoint LastPos;
};

// A form class as the program writes them: fields and handlers published so
// that a definition can be read into it.
class TReaderForm : public TForm
{
public:
    TReaderForm(TComponent* AOwner, QStringList& Calls)
        : TForm(AOwner)
        , FCalls(Calls)
    {
    }

    TPanel* Panel1 = nullptr;
    TImage* Image1 = nullptr;
    TButton* Button1 = nullptr;
    TLabel* Label1 = nullptr;

    void Button1Click(TObject* Sender) { FCalls << QStringLiteral("Button1Click ") + NameOf(Sender); }
    void Image1MouseDown(TObject* Sender, TMouseButton, TShiftState, int X, int Y)
    {
        FCalls << QStringLiteral("Image1MouseDown %1 %2,%3").arg(NameOf(Sender)).arg(X).arg(Y);
    }
    void FormDestroy(TObject* Sender) { FCalls << QStringLiteral("FormDestroy ") + NameOf(Sender); }

    // Maps the names used in a definition to members. Field entries bind created components to the
    // pointers above, and Method entries let "OnClick = Button1Click" find a handler. The error
    // cases show that a field of another class, or a handler whose signature does not fit the
    // event, is refused.
    static TPublished Published()
    {
        TPublished P;
        P.Fields = {
            PublishField(QStringLiteral("Panel1"), &TReaderForm::Panel1),
            PublishField(QStringLiteral("Image1"), &TReaderForm::Image1),
            PublishField(QStringLiteral("Button1"), &TReaderForm::Button1),
            PublishField(QStringLiteral("Label1"), &TReaderForm::Label1),
        };
        P.Methods = {
            PublishMethod(QStringLiteral("Button1Click"), &TReaderForm::Button1Click),
            PublishMethod(QStringLiteral("Image1MouseDown"), &TReaderForm::Image1MouseDown),
            PublishMethod(QStringLiteral("FormDestroy"), &TReaderForm::FormDestroy),
        };
        return P;
    }

private:
    QStringList& FCalls;
};

// LABMAP_SOURCE_DIR is fixed at build time, so tests read pictures from the source tree rather
// than from an installed copy.
QString Resource(const char* Name)
{
    return QStringLiteral(LABMAP_SOURCE_DIR "/resources/") + QLatin1String(Name);
}

// Types Text as key presses; unlike QTest::keyClicks it is not limited to ASCII.
void TypeText(QWidget* Widget, const QString& Text)
{
    for (QChar C : Text)
        QTest::sendKeyEvent(QTest::Click, Widget, Qt::Key_unknown, QString(C), Qt::NoModifier);
}

// True only if the file opened and every byte was written. Empty Data writes nothing and still
// returns true, leaving an empty file.
bool WriteFile(const QString& Path, const QByteArray& Data)
{
    QFile F(Path);
    return F.open(QIODevice::WriteOnly) && F.write(Data) == Data.size();
}

// Fills its bounds with one colour, so a picture of its parent shows which
// graphic control is on top where.
class TColorBox : public TGraphicControl
{
public:
    TColorBox(TComponent* AOwner, QRgb AColor)
        : TGraphicControl(AOwner)
        , FColor(AColor)
    {
    }
    QRgb Color() const { return FColor; }
    void Paint(QPainter& Canvas) override { Canvas.fillRect(QRect(0, 0, Width(), Height()), QColor(FColor)); }

private:
    QRgb FColor;
};

// The topmost visible graphic child of Parent at Pos, found the plain way:
// the last in z-order that contains it.
TControl* TopmostByScan(const TWinControl* Parent, QPoint Pos)
{
    TControl* Top = nullptr;
    for (int I = 0; I < Parent->ControlCount(); ++I) {
        TControl* C = Parent->Controls(I);
        if (!C->Windowed() && C->Visible() && C->BoundsRect().contains(Pos))
            Top = C;
    }
    return Top;
}

}  // namespace

// Compares event logs as one text, so a failure shows both sides in full.
#define QCOMPARE_LOG(Actual, Expected) \
    QCOMPARE((Actual).join(QLatin1String(" | ")), QStringList(Expected).join(QLatin1String(" | ")))

class TestVcl : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    // Ownership and destruction
    void ownerFreesItsComponentsLastCreatedFirst();
    void deletedComponentLeavesItsOwner_data();
    void deletedComponentLeavesItsOwner();
    void formOnDestroySeesItsComponents_data();
    void formOnDestroySeesItsComponents();
    void destroyedParentFreesNoChild_data();
    void destroyedParentFreesNoChild();

    // Names
    void componentNames_data();
    void componentNames();
    void duplicateNames_data();
    void duplicateNames();
    void findComponentFollowsRenames();
    void namesStayFoundAmongMany_data();
    void namesStayFoundAmongMany();
    void namesOfEveryScript_data();
    void namesOfEveryScript();
    void otherNormalFormIsTheSameName_data();
    void otherNormalFormIsTheSameName();

    // Mouse input
    void inputGoesToTheControlUnderThePointer_data();
    void inputGoesToTheControlUnderThePointer();
    void captureFollowsReparentedControl_data();
    void captureFollowsReparentedControl();
    void pressEndsWithTheLastButtonUp();
    void lostCaptureEndsThePressOnce_data();
    void lostCaptureEndsThePressOnce();
    void extremeBoundsStayUsable_data();
    void extremeBoundsStayUsable();
    void boundsReadBackExactly_data();
    void boundsReadBackExactly();
    void formClientSizeFollowsTheWindow();
    void graphicControlsMatchAPlainScan_data();
    void graphicControlsMatchAPlainScan();

    // Exception boundary
    void handlerExceptionsAreReported_data();
    void handlerExceptionsAreReported();

    // Form definitions
    void readsFormDefinition();
    void formDefinitionErrorsNameTheLine_data();
    void formDefinitionErrorsNameTheLine();

    // Pictures
    void pictureLoadsByExtension_data();
    void pictureLoadsByExtension();
    void pictureLoadFailureKeepsOldPicture_data();
    void pictureLoadFailureKeepsOldPicture();
    void jpegSizeComesFromItsHeader_data();
    void jpegSizeComesFromItsHeader();
    void bitmapPixelsSharedUntilTheFileChanges_data();
    void bitmapPixelsSharedUntilTheFileChanges();

    // Event handlers
    void handlersKeepWhatTheyBind_data();
    void handlersKeepWhatTheyBind();

    // Controls
    void buttonClickCallsOnClick_data();
    void buttonClickCallsOnClick();
    void labelTakesItsTextsSize();

    // Dialogs
    void realInputDialog_data();
    void realInputDialog();
};

// Clean is measured before anything is cleared, and the clearing comes before QVERIFY, because a
// failing QVERIFY returns at once.
void TestVcl::cleanup()
{
    // Every test ends with no press and no grab; clear them anyway, so one
    // failure does not spread to the tests after it.
    const bool Clean = !CaptureControl() && !GetCapture() && !QWidget::mouseGrabber();
    CancelMouseCapture();
    if (QWidget* Grabber = QWidget::mouseGrabber())
        Grabber->releaseMouse();
    QVERIFY(Clean);
}

// ------------------------------------------------------------ Ownership

void TestVcl::ownerFreesItsComponentsLastCreatedFirst()
{
    // Three components, because B1 belongs to B rather than to Owner.
    QStringList Log;
    const TTrackedTree Tree(Log);
    QCOMPARE(Tree.Owner->ComponentCount(), 3);

    TComponent::Free(Tree.Owner);
    // The owner logs first, since its own destructor runs before its base frees components. Then
    // come the last created first: C, then B, which logs before freeing B1, and then A.
    QCOMPARE(Log, QStringList({"Owner", "C", "B", "B1", "A"}));
}

void TestVcl::deletedComponentLeavesItsOwner_data()
{
    QTest::addColumn<bool>("ByFree");
    QTest::newRow("Free") << true;
    QTest::newRow("delete") << false;
}

void TestVcl::deletedComponentLeavesItsOwner()
{
    QFETCH(bool, ByFree);
    QStringList Log;
    const TTrackedTree Tree(Log);
    TComponent* Owner = Tree.Owner;
    TComponent* A = Tree.A;
    TComponent* B = Tree.B;
    TComponent* C = Tree.C;

    // Free and a plain delete must leave the owner the same way: B gone from its list and B1 freed
    // with it.
    if (ByFree)
        TComponent::Free(B);
    else
        delete B;
    QCOMPARE(Log, QStringList({"B", "B1"}));
    QCOMPARE(Owner->ComponentCount(), 2);
    QCOMPARE(Owner->Components(0), A);
    QCOMPARE(Owner->Components(1), C);
    QCOMPARE(Owner->FindComponent(QStringLiteral("B")), nullptr);
    // The name is free again.
    auto* Again = new TComponent(Owner);
    Again->SetName(QStringLiteral("b"));
    QCOMPARE(Owner->FindComponent(QStringLiteral("B")), Again);

    TComponent::Free(Owner);
    // Freeing the owner now frees only C and A, newest first; B is not freed a second time.
    QCOMPARE(Log, QStringList({"B", "B1", "Owner", "C", "A"}));
}

void TestVcl::formOnDestroySeesItsComponents_data()
{
    QTest::addColumn<bool>("Throws");
    QTest::newRow("handler returns") << false;
    QTest::newRow("handler throws") << true;
}

void TestVcl::formOnDestroySeesItsComponents()
{
    QFETCH(bool, Throws);
    // Errors the layer reports are collected in Scope.Dialogs.Errors, which is checked at the end.
    TDialogScope Scope;
    QStringList Log;
    auto* Form = new TTracked<TForm>(Application, QStringLiteral("TrackedForm"), Log);
    auto* Panel = new TTracked<TPanel>(Form, QStringLiteral("Panel1"), Log);
    Panel->SetParent(Form);
    Panel->SetCaption(QStringLiteral("Lab"));
    auto* Image = new TTracked<TImage>(Form, QStringLiteral("Image1"), Log);
    Image->SetParent(Panel);
    auto* Label = new TTracked<TLabel>(Form, QStringLiteral("Label1"), Log);
    Label->SetParent(Form);

    int Runs = 0;
    QStringList Seen;
    // OnDestroy runs before any destructor: ComponentCount is still 3, every pointer still works,
    // and the last Seen entry is the empty log. "panel1" in lower case finds Panel1, since lookups
    // ignore case.
    Form->OnDestroy = [&](TObject* Sender) {
        ++Runs;
        // Reading through every pointer lets ASan catch anything freed early.
        Seen << NameOf(Sender) << QString::number(Form->ComponentCount())
             << NameOf(Form->FindComponent(QStringLiteral("panel1"))) << Panel->Caption()
             << NameOf(Image->Parent()) << NameOf(Label->Parent()) << Log.join(QLatin1Char(','));
        // The thrown error is reported once, with a full stop added, and freeing still finishes,
        // as the Log check below shows.
        if (Throws)
            throw Exception(QStringLiteral("Cannot save the map"));
    };
    TComponent::Free(Form);

    QCOMPARE(Runs, 1);
    QCOMPARE(Seen, QStringList({"TrackedForm", "3", "Panel1", "Lab", "Panel1", "TrackedForm", ""}));
    // The form's own destructor logs first, then its components are freed newest first: Label1,
    // Image1, Panel1.
    QCOMPARE(Log, QStringList({"TrackedForm", "Label1", "Image1", "Panel1"}));
    QCOMPARE(Scope.Dialogs.Errors, Throws ? QStringList({"Cannot save the map."}) : QStringList());
}

void TestVcl::destroyedParentFreesNoChild_data()
{
    QTest::addColumn<bool>("OwnedByForm");  // else by a separate owner
    QTest::addColumn<bool>("ChildrenFirst");  // created before the panel
    QTest::addColumn<QString>("Ending");

    QTest::newRow("panel freed, children made before it") << true << true << "free panel";
    QTest::newRow("panel freed, children made after it") << true << false << "free panel";
    QTest::newRow("panel deleted with the form's image in it, then the form freed") << true << false << "delete panel";
    QTest::newRow("panel freed, children owned elsewhere") << false << false << "free panel";
    QTest::newRow("form freed, children made before the panel") << true << true << "free form";
    QTest::newRow("form freed, children made after the panel") << true << false << "free form";
    QTest::newRow("form freed, children owned elsewhere") << false << false << "free form";
}

// A parent being destroyed detaches its child controls instead of freeing them; only owners free.
// The QPointers would turn null if Qt deleted a child widget along with its parent widget.
void TestVcl::destroyedParentFreesNoChild()
{
    QFETCH(bool, OwnedByForm);
    QFETCH(bool, ChildrenFirst);
    QFETCH(QString, Ending);

    QStringList Log;
    // When the children are not owned by the form, Other owns them and a plain delete frees them
    // at the end, on the same path as Free.
    std::unique_ptr<TComponent> Other(OwnedByForm ? nullptr : new TTracked<TComponent>(nullptr, QStringLiteral("Other"), Log));
    TOwned<TForm> FormGuard(new TTracked<TForm>(Application, QStringLiteral("TrackedForm"), Log));
    TForm* Form = FormGuard.get();
    Form->SetBounds(100, 100, 300, 200);
    TComponent* ChildOwner = OwnedByForm ? static_cast<TComponent*>(Form) : Other.get();

    TPanel* Panel = nullptr;
    TImage* Image = nullptr;
    TButton* Button = nullptr;
    TPanel* Inner = nullptr;
    TLabel* InnerLabel = nullptr;
    auto MakeChildren = [&] {
        Image = new TTracked<TImage>(ChildOwner, QStringLiteral("Image"), Log);
        Button = new TTracked<TButton>(ChildOwner, QStringLiteral("Button"), Log);
        Inner = new TTracked<TPanel>(ChildOwner, QStringLiteral("Inner"), Log);
        InnerLabel = new TTracked<TLabel>(ChildOwner, QStringLiteral("InnerLabel"), Log);
    };
    // Making the children before or after the panel puts them on both sides of it in the form's
    // newest-first freeing order.
    if (ChildrenFirst)
        MakeChildren();
    Panel = new TTracked<TPanel>(Form, QStringLiteral("Panel"), Log);
    if (!ChildrenFirst)
        MakeChildren();
    Panel->SetParent(Form);
    Image->SetParent(Panel);
    Button->SetParent(Panel);
    Inner->SetParent(Panel);
    InnerLabel->SetParent(Inner);
    Form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Form->Handle()));

    const QPointer<QWidget> ButtonWidget = Button->Handle();
    const QPointer<QWidget> InnerWidget = Inner->Handle();
    QCOMPARE(ButtonWidget->parentWidget(), Panel->Handle());

    const QStringList Everyone = {"TrackedForm", "Panel", "Image", "Button", "Inner", "InnerLabel"};
    const bool FormGone = Ending == QLatin1String("free form");
    if (FormGone) {
        FormGuard.reset();
        Form = nullptr;
        // With the children owned elsewhere, freeing the form frees only the form and the panel.
        if (!OwnedByForm)
            QCOMPARE(Log, QStringList({"TrackedForm", "Panel"}));
    } else {
        if (Ending == QLatin1String("free panel"))
            TComponent::Free(Panel);
        else
            delete Panel;
        QCOMPARE(Log, QStringList({"Panel"}));
        QCOMPARE(Form->ControlCount(), 0);
        QCOMPARE(Form->FindComponent(QStringLiteral("Panel")), nullptr);
    }

    // True whenever the children outlive their parent: after the panel goes, or after the form
    // goes while Other owns them.
    if (!FormGone || !OwnedByForm) {
        // Shown nowhere, freed by nobody yet: Qt's parent did not decide.
        QCOMPARE(Image->Parent(), nullptr);
        QCOMPARE(Button->Parent(), nullptr);
        QCOMPARE(Inner->Parent(), nullptr);
        // Inner was only detached, not destroyed, so InnerLabel keeps Inner as its parent.
        QCOMPARE(InnerLabel->Parent(), Inner);
        QVERIFY(ButtonWidget);
        QVERIFY(InnerWidget);
        QCOMPARE(Button->Handle(), ButtonWidget.data());
        // The detached widget is hidden and has no parent widget, yet it is still the same
        // QWidget, so its handle was not recreated.
        QVERIFY(!ButtonWidget->isVisible());
        QCOMPARE(ButtonWidget->parentWidget(), nullptr);
        // Still usable: it can be shown again elsewhere.
        if (Form) {
            Button->SetParent(Form);
            QCOMPARE(ButtonWidget->parentWidget(), Form->Handle());
            QVERIFY(ButtonWidget->isVisible());
        }
    }

    // Each tag must appear exactly once, whichever ending ran, so nothing is freed twice or
    // missed. Other adds one entry of its own.
    const bool HadOther = Other != nullptr;
    FormGuard.reset();
    Other.reset();
    for (const QString& Tag : Everyone)
        QCOMPARE(Log.count(Tag), 1);
    QCOMPARE(Log.size(), Everyone.size() + (HadOther ? 1 : 0));
}

// ---------------------------------------------------------------- Names

// An owner holding a component named Old, and a component of no owner
// named Old.
struct TNamedOld
{
    // Owned belongs to Owner, so Owner's table holds "Old". Lone has no owner and is checked only
    // for name validity. Owner is declared first because Owned's initialiser takes its address.
    TNamedOld()
    {
        Owned->SetName(QStringLiteral("Old"));
        Lone.SetName(QStringLiteral("Old"));
    }

    TComponent Owner{nullptr};
    TComponent* Owned = new TComponent(&Owner);
    TComponent Lone{nullptr};
};

// Valid names start with a letter or underscore and go on with letters, digits of any script and
// underscores, up to 255 units. An empty name is allowed and leaves the component unnamed.
void TestVcl::componentNames_data()
{
    QTest::addColumn<QString>("Name");
    QTest::addColumn<bool>("Valid");

    QTest::newRow("letters and digit") << "PC1" << true;
    QTest::newRow("leading underscore") << "_x" << true;
    QTest::newRow("Chinese letters") << "電腦01" << true;
    QTest::newRow("Greek letter") << "Ωmega" << true;
    QTest::newRow("letter outside the BMP") << "𝐀bc" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("255 characters") << QString(255, QLatin1Char('a')) << true;

    QTest::newRow("leading digit") << "1abc" << false;
    QTest::newRow("only a digit") << "9" << false;
    QTest::newRow("space") << "a b" << false;
    QTest::newRow("leading space") << " a" << false;
    QTest::newRow("hyphen") << "a-b" << false;
    QTest::newRow("dot") << "a.b" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("line break") << "a\nb" << false;
    QTest::newRow("NUL") << QString(QStringLiteral("ab") + QChar(0)) << false;
    QTest::newRow("escape") << "a\x1b[31m" << false;
    QTest::newRow("full-width digit") << "x１" << true;
    QTest::newRow("Arabic-Indic digit") << "x٣" << true;
    QTest::newRow("emoji") << "pc😀" << false;
    QTest::newRow("lone surrogate") << QString(QStringLiteral("a") + QChar(0xD800)) << false;
    QTest::newRow("256 characters") << QString(256, QLatin1Char('a')) << false;
}

void TestVcl::componentNames()
{
    QFETCH(QString, Name);
    QFETCH(bool, Valid);

    TNamedOld Old;
    auto& [Owner, Owned, Lone] = Old;

    // For an empty name only SetName is exercised; what IsValidName says about it is not part of
    // this check.
    if (!Name.isEmpty())
        QCOMPARE(TComponent::IsValidName(Name), Valid);

    for (TComponent* C : {Owned, &Lone}) {
        if (Valid) {
            C->SetName(Name);
            QCOMPARE(C->Name(), Name);
            continue;
        }
        try {
            C->SetName(Name);
            QFAIL("the name was taken");
        } catch (const EComponentError& E) {
            // The typed name is part of the message and may hold a newline or ESC, so every
            // character of the message is checked.
            QVERIFY2(E.Message.endsWith(QLatin1String("is not a valid component name")), qPrintable(E.Message));
            // Whatever was typed, the message stays on one printable line.
            for (QChar Ch : E.Message)
                QVERIFY2(Ch.category() != QChar::Other_Control, qPrintable(E.Message));
        }
        // A refused name leaves the old one in place.
        QCOMPARE(C->Name(), QStringLiteral("Old"));
    }
    // After a valid rename "Old" is no longer found; after a refusal "OLD" still finds Owned.
    QCOMPARE(Owner.FindComponent(QStringLiteral("OLD")), Valid ? nullptr : Owned);
    // Skipped for an empty name, since an empty name is never found.
    if (Valid && !Name.isEmpty())
        QCOMPARE(Owner.FindComponent(Name.toUpper()), Owned);
}

// Names clash ignoring case, including Greek case pairs, but two empty names never clash.
void TestVcl::duplicateNames_data()
{
    QTest::addColumn<QString>("Existing");
    QTest::addColumn<QString>("Wanted");
    QTest::addColumn<bool>("Refused");

    QTest::newRow("same spelling") << "Button1" << "Button1" << true;
    QTest::newRow("other case") << "Button1" << "bUTTON1" << true;
    QTest::newRow("Greek, other case") << "Ωmega" << "ωMEGA" << true;
    QTest::newRow("Chinese") << "電腦01" << "電腦01" << true;
    QTest::newRow("different name") << "Button1" << "Button2" << false;
    QTest::newRow("both empty") << "" << "" << false;
}

void TestVcl::duplicateNames()
{
    QFETCH(QString, Existing);
    QFETCH(QString, Wanted);
    QFETCH(bool, Refused);

    TComponent Owner(nullptr);
    auto* A = new TComponent(&Owner);
    A->SetName(Existing);
    auto* B = new TComponent(&Owner);
    B->SetName(QStringLiteral("B"));

    if (Refused) {
        try {
            B->SetName(Wanted);
            QFAIL("a duplicate name was taken");
        } catch (const EComponentError& E) {
            // The message quotes the name as it was asked for, not the existing spelling.
            QCOMPARE(E.Message, QStringLiteral("A component named %1 already exists").arg(Wanted));
        }
        QCOMPARE(B->Name(), QStringLiteral("B"));
        QCOMPARE(Owner.FindComponent(Wanted), A);
        QCOMPARE(Owner.FindComponent(QStringLiteral("B")), B);
        // A component may respell its own name.
        A->SetName(Wanted);
        QCOMPARE(A->Name(), Wanted);
        QCOMPARE(Owner.FindComponent(Existing), A);
    } else {
        B->SetName(Wanted);
        QCOMPARE(B->Name(), Wanted);
    }
}

void TestVcl::findComponentFollowsRenames()
{
    TComponent Owner(nullptr);
    auto* A = new TComponent(&Owner);
    // Two unnamed components share the empty name without any clash.
    new TComponent(&Owner);  // two unnamed components are no clash
    new TComponent(&Owner);
    A->SetName(QStringLiteral("Alpha"));
    QCOMPARE(Owner.FindComponent(QStringLiteral("ALPHA")), A);
    // Unnamed components are not found by the empty name.
    QCOMPARE(Owner.FindComponent(QString()), nullptr);

    A->SetName(QStringLiteral("Beta"));
    QCOMPARE(Owner.FindComponent(QStringLiteral("Alpha")), nullptr);
    QCOMPARE(Owner.FindComponent(QStringLiteral("beta")), A);

    A->SetName(QString());
    QCOMPARE(Owner.FindComponent(QStringLiteral("Beta")), nullptr);
    QCOMPARE(Owner.FindComponent(QString()), nullptr);

    // Both old names are free for others now.
    auto* B = new TComponent(&Owner);
    B->SetName(QStringLiteral("alpha"));
    auto* C = new TComponent(&Owner);
    C->SetName(QStringLiteral("BETA"));
    QCOMPARE(Owner.FindComponent(QStringLiteral("Alpha")), B);
    QCOMPARE(Owner.FindComponent(QStringLiteral("Beta")), C);
    // A, now unnamed, cannot take "Alpha" back, because B holds it.
    QVERIFY_THROWS_EXCEPTION(EComponentError, A->SetName(QStringLiteral("Alpha")));
    QCOMPARE(A->Name(), QString());
}

// Stored is the spelling kept after SetName, here always the composed form, and OtherSpelling is
// another spelling that must find the same component. Marks may follow the first character, but an
// enclosing mark or a zero-width joiner is refused. Length counts after composition: 255 "e" plus
// U+0301 pairs are 510 units that compose to 255 and pass, while 256 pairs are refused.
void TestVcl::namesOfEveryScript_data()
{
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Stored");  // empty: refused
    QTest::addColumn<QString>("OtherSpelling");  // finds the same component

    const QString VietComposed = QStringLiteral("m\u00E1y");
    const QString VietDecomposed = QStringLiteral("ma\u0301y");
    QTest::newRow("Thai, vowel signs are marks") << "คอมพิวเตอร์" << "คอมพิวเตอร์" << "คอมพิวเตอร์";
    QTest::newRow("Hindi, with virama and anusvara") << "कंप्यूटर" << "कंप्यूटर" << "कंप्यूटर";
    QTest::newRow("Vietnamese, decomposed") << VietDecomposed << VietComposed << VietComposed;
    QTest::newRow("Vietnamese, composed") << VietComposed << VietComposed << VietDecomposed;
    QTest::newRow("Vietnamese, decomposed, other case") << QStringLiteral("MA\u0301Y") << QStringLiteral("M\u00C1Y")
                                                       << VietComposed;
    QTest::newRow("Thai digit after a letter") << "เครื่อง๑" << "เครื่อง๑" << "เครื่อง๑";
    QTest::newRow("Devanagari digit after a letter") << "पीसी२" << "पीसी२" << "पीसी२";
    QTest::newRow("connector punctuation") << "a‿b" << "a‿b" << "A‿B";
    QTest::newRow("255 units once composed")
        << QStringLiteral("e\u0301").repeated(255) << QString(255, QChar(0xE9)) << QString(255, QChar(0xC9));

    QTest::newRow("starts with a combining mark") << QStringLiteral("\u0301a") << QString() << QString();
    QTest::newRow("starts with a Thai vowel sign") << QStringLiteral("\u0E34a") << QString() << QString();
    QTest::newRow("starts with a Thai digit") << "๑เครื่อง" << QString() << QString();
    QTest::newRow("starts with a Devanagari digit") << "२पीसी" << QString() << QString();
    QTest::newRow("starts with a full-width digit") << "１x" << QString() << QString();
    QTest::newRow("starts with connector punctuation other than _") << "‿a" << QString() << QString();
    QTest::newRow("zero-width joiner") << QStringLiteral("a\u200Db") << QString() << QString();
    QTest::newRow("enclosing mark") << QStringLiteral("a\u20DD") << QString() << QString();
    QTest::newRow("256 units once composed") << QStringLiteral("e\u0301").repeated(256) << QString() << QString();
}

void TestVcl::namesOfEveryScript()
{
    QFETCH(QString, Name);
    QFETCH(QString, Stored);
    QFETCH(QString, OtherSpelling);

    TNamedOld Old;
    auto& [Owner, Owned, Lone] = Old;

    QCOMPARE(TComponent::IsValidName(Name), !Stored.isEmpty());
    if (Stored.isEmpty()) {
        for (TComponent* C : {Owned, &Lone}) {
            QVERIFY_THROWS_EXCEPTION(EComponentError, C->SetName(Name));
            QCOMPARE(C->Name(), QStringLiteral("Old"));
        }
        // ValidateRename refuses the same names that SetName does.
        QVERIFY_THROWS_EXCEPTION(EComponentError, Owner.ValidateRename(nullptr, Name));
        return;
    }
    // A valid name not yet taken passes ValidateRename even though Owned still holds "Old".
    Owner.ValidateRename(nullptr, Name);
    for (TComponent* C : {Owned, &Lone}) {
        C->SetName(Name);
        QCOMPARE(C->Name(), Stored);
    }
    QCOMPARE(Owner.FindComponent(Name), Owned);
    QCOMPARE(Owner.FindComponent(OtherSpelling), Owned);
    // The old name is released once Owned takes the new one.
    QCOMPARE(Owner.FindComponent(QStringLiteral("Old")), nullptr);
}

void TestVcl::otherNormalFormIsTheSameName_data()
{
    QTest::addColumn<QString>("Existing");
    QTest::addColumn<QString>("Wanted");

    QTest::newRow("composed, then decomposed") << QStringLiteral("m\u00E1y") << QStringLiteral("ma\u0301y");
    QTest::newRow("decomposed, then composed") << QStringLiteral("ma\u0301y") << QStringLiteral("m\u00E1y");
    QTest::newRow("decomposed, then composed in capitals") << QStringLiteral("ma\u0301y") << QStringLiteral("M\u00C1Y");
    QTest::newRow("Hangul syllable, then its jamo") << QStringLiteral("\uD55C") << QStringLiteral("\u1112\u1161\u11AB");
}

// A composed letter and its decomposed spelling count as one name, and so does a Hangul syllable
// and its three jamo.
void TestVcl::otherNormalFormIsTheSameName()
{
    QFETCH(QString, Existing);
    QFETCH(QString, Wanted);

    TComponent Owner(nullptr);
    auto* A = new TComponent(&Owner);
    A->SetName(Existing);
    auto* B = new TComponent(&Owner);
    B->SetName(QStringLiteral("B"));

    QVERIFY_THROWS_EXCEPTION(EComponentError, Owner.ValidateRename(nullptr, Wanted));
    QVERIFY_THROWS_EXCEPTION(EComponentError, B->SetName(Wanted));
    QCOMPARE(B->Name(), QStringLiteral("B"));
    QCOMPARE(Owner.FindComponent(Wanted), A);
    // A component may respell its own name; it stays one name.
    A->SetName(Wanted);
    QCOMPARE(Owner.FindComponent(Existing), A);
    // Respelling updated the existing entry without adding one.
    QCOMPARE(Owner.ComponentCount(), 2);
}

void TestVcl::namesStayFoundAmongMany_data()
{
    QTest::addColumn<int>("Stride");  // every Stride-th component is freed
    QTest::addColumn<bool>("Backwards");

    QTest::newRow("every other, first to last") << 2 << false;
    QTest::newRow("every third, last to first") << 3 << true;
    QTest::newRow("all, first to last") << 1 << false;
}

void TestVcl::namesStayFoundAmongMany()
{
    QFETCH(int, Stride);
    QFETCH(bool, Backwards);

    // Enough names for the owner's table to grow often and its entries to
    // collide, in two scripts.
    constexpr int Count = 3000;
    auto NameOfIndex = [](int I) {
        // Odd indexes get Latin names and even ones Greek, so case folding in both scripts is
        // exercised.
        return (I % 2 ? QStringLiteral("Pc%1") : QStringLiteral("Ωmega%1")).arg(I);
    };
    TComponent Owner(nullptr);
    QList<TComponent*> All;
    for (int I = 0; I < Count; ++I) {
        All << new TComponent(&Owner);
        All.back()->SetName(NameOfIndex(I));
    }
    // A Stride of 1 frees every component. Backwards frees from the last index to the first.
    for (int K = 0; K < Count; ++K) {
        const int I = Backwards ? Count - 1 - K : K;
        if (I % Stride == 0) {
            TComponent::Free(All[I]);
            All[I] = nullptr;
        }
    }
    // Upper-case lookups must still find every survivor, and null where a component was freed
    // (All[I] is null there).
    for (int I = 0; I < Count; ++I)
        QCOMPARE(Owner.FindComponent(NameOfIndex(I).toUpper()), All[I]);

    // Renamed, a component is found by its new name only; freed names are
    // free to take again.
    for (int I = 0; I < Count; ++I) {
        // Every surviving component whose index leaves 1 when divided by 5 gets an "x" added to
        // its name.
        if (All[I] && I % 5 == 1)
            All[I]->SetName(NameOfIndex(I) + QStringLiteral("x"));
    }
    for (int I = 0; I < Count; ++I) {
        const bool Renamed = All[I] && I % 5 == 1;
        // A renamed component is no longer found by its old name, and its new name is found in any
        // case.
        QCOMPARE(Owner.FindComponent(NameOfIndex(I)), Renamed ? nullptr : All[I]);
        if (Renamed)
            QCOMPARE(Owner.FindComponent(NameOfIndex(I) + QStringLiteral("X")), All[I]);
        if (!All[I]) {
            // Each freed name is taken again in lower case by a new component.
            All[I] = new TComponent(&Owner);
            All[I]->SetName(NameOfIndex(I).toLower());
            QCOMPARE(Owner.FindComponent(NameOfIndex(I)), All[I]);
        }
    }
    // Every index holds one component again, so no stale entry was kept.
    QCOMPARE(Owner.ComponentCount(), Count);
}

// ---------------------------------------------------------- Mouse input

void TestVcl::inputGoesToTheControlUnderThePointer_data()
{
    // Local is Pos minus the receiver's origin in the window. Image1 at 10,10 turns 20,25 into
    // 10,15. Inner sits at 200+10,100+10, so 215,125 becomes 5,15.
    QTest::addColumn<QPoint>("Pos");  // window coordinates
    QTest::addColumn<QString>("Receiver");
    QTest::addColumn<QPoint>("Local");

    QTest::newRow("graphic control") << QPoint(20, 25) << "Image1" << QPoint(10, 15);
    // 45,50 lies in both images. Image2 was created later, so it is on top, and 45-40,50-40 gives
    // 5,10.
    QTest::newRow("topmost of two overlapping") << QPoint(45, 50) << "Image2" << QPoint(5, 10);
    QTest::newRow("hidden graphic control") << QPoint(20, 210) << "InputForm" << QPoint(20, 210);
    QTest::newRow("empty area of the form") << QPoint(120, 250) << "InputForm" << QPoint(120, 250);
    QTest::newRow("graphic control in a panel") << QPoint(215, 125) << "Inner" << QPoint(5, 15);
    QTest::newRow("empty area of the panel") << QPoint(300, 200) << "Panel1" << QPoint(100, 100);
    // Under extends beneath Panel1 here, and the panel's own widget covers it, so the panel
    // receives the event at 5,5.
    QTest::newRow("graphic control beneath a panel") << QPoint(205, 105) << "Panel1" << QPoint(5, 5);
    QTest::newRow("same graphic control beside the panel") << QPoint(195, 95) << "Under" << QPoint(5, 5);
}

void TestVcl::inputGoesToTheControlUnderThePointer()
{
    QFETCH(QPoint, Pos);
    QFETCH(QString, Receiver);
    QFETCH(QPoint, Local);

    TInputForm F;
    QVERIFY(F.Show());
    // 390,290 is over no control, so the move to Pos really enters the target. Clearing the log
    // then drops the lines from this first move.
    F.Move(QPoint(390, 290));
    F.Log.Lines.clear();

    const QString At = QStringLiteral("%1 %2,%3").arg(Receiver).arg(Local.x()).arg(Local.y());
    F.Move(Pos);
    QCOMPARE_LOG(F.Log.Lines, QStringList({"move " + At + " [0]"}));

    F.Log.Lines.clear();
    F.Press(Qt::LeftButton, Pos);
    F.Release(Qt::LeftButton, Pos);
    const QString Left = QStringLiteral("%1 left %2,%3").arg(Receiver).arg(Local.x()).arg(Local.y());
    // The down carries 8, the left button's bit, while the up carries 0: the released button is no
    // longer in the shift state.
    QCOMPARE_LOG(F.Log.Lines, QStringList({"down " + Left + " [8]", "up " + Left + " [0]"}));
}

void TestVcl::captureFollowsReparentedControl_data()
{
    QTest::addColumn<Qt::MouseButton>("Button");
    QTest::addColumn<QString>("Name");
    QTest::addColumn<uint>("Held");  // the shift state while it is down

    // ssLeft is member 3 of the set, ssRight member 4.
    QTest::newRow("left button") << Qt::LeftButton << "left" << (1u << 3);
    QTest::newRow("right button") << Qt::RightButton << "right" << (1u << 4);
}

void TestVcl::captureFollowsReparentedControl()
{
    QFETCH(Qt::MouseButton, Button);
    QFETCH(QString, Name);
    QFETCH(uint, Held);

    TInputForm F;
    QVERIFY(F.Show());
    F.LiftOnPress();
    F.Move(QPoint(20, 20));
    F.Log.Lines.clear();

    // The press lands on Image1 at 10,10. LiftOnPress then moves it into Panel1 at 5,5, which puts
    // it at 205,105 in the window.
    F.Press(Button, QPoint(20, 20));
    QCOMPARE(F.Image1->Parent(), F.Panel1);
    QCOMPARE(CaptureControl(), F.Image1);
    QCOMPARE(GetCapture(), F.Panel1->Handle());
    QCOMPARE(QWidget::mouseGrabber(), F.Panel1->Handle());

    F.Move(QPoint(300, 200));  // over the panel
    F.Move(QPoint(50, 280));   // over the form, outside the panel
    F.Release(Button, QPoint(50, 280));

    // Relative to 205,105, window 300,200 is 95,95 and 50,280 is -155,175. Both moves still go to
    // Image1, even outside the panel, because it holds the capture.
    const QString H = QString::number(Held);
    QCOMPARE_LOG(F.Log.Lines, QStringList({
                              "down Image1 " + Name + " 10,10 [" + H + "]",
                              "move Image1 95,95 [" + H + "]",
                              "move Image1 -155,175 [" + H + "]",
                              "up Image1 " + Name + " -155,175 [0]",
                          }));
    QCOMPARE(CaptureControl(), nullptr);
    QCOMPARE(GetCapture(), nullptr);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);

    // Released, the pointer finds the control where it now is, on top of
    // the panel's older graphic child.
    F.Log.Lines.clear();
    // 215,115 is 10,10 inside Image1, and that point also lies over Inner.
    F.Move(QPoint(215, 115));
    QCOMPARE_LOG(F.Log.Lines, QStringList({"move Image1 10,10 [0]"}));
}

void TestVcl::pressEndsWithTheLastButtonUp()
{
    TInputForm F;
    QVERIFY(F.Show());
    F.Move(QPoint(20, 20));
    F.Log.Lines.clear();

    // The side button is no button the program hears of, but while it is
    // held the press goes on, and when it comes up last the press is over.
    F.Press(Qt::LeftButton, QPoint(20, 20));
    F.Press(Qt::BackButton, QPoint(20, 20));
    F.Release(Qt::LeftButton, QPoint(20, 20));
    QCOMPARE(CaptureControl(), F.Image1);
    F.Release(Qt::BackButton, QPoint(20, 20));
    QCOMPARE(CaptureControl(), nullptr);

    // With the press over, a move reaches whatever is under the pointer again, here the form.
    F.Move(QPoint(120, 250));
    QCOMPARE_LOG(F.Log.Lines, QStringList({"down Image1 left 10,10 [8]", "up Image1 left 10,10 [0]",
                                           "move InputForm 120,250 [0]"}));
}

void TestVcl::lostCaptureEndsThePressOnce_data()
{
    QTest::addColumn<bool>("HideForm");  // else another window is activated
    QTest::newRow("another window activated") << false;
    QTest::newRow("form hidden") << true;
}

void TestVcl::lostCaptureEndsThePressOnce()
{
    QFETCH(bool, HideForm);

    TInputForm F;
    QVERIFY(F.Show());
    // The form must be active first, so that activating another window or hiding the form is a
    // real loss of focus.
    F.Form->Handle()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(F.Form->Handle()));
    // The press captures to Panel1 as in a drag, so the grab itself is what gets lost.
    F.LiftOnPress();

    F.Press(Qt::LeftButton, QPoint(20, 20));
    F.Move(QPoint(300, 200));
    QCOMPARE(CaptureControl(), F.Image1);
    F.Log.Lines.clear();

    QWidget Other;
    if (HideForm) {
        F.Form->Hide();
    } else {
        Other.setGeometry(600, 100, 120, 80);
        Other.show();
        Other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Other));
    }

    // One release, at the pointer's last position, and nothing held.
    QCOMPARE_LOG(F.Log.Lines, QStringList({"up Image1 left 95,95 [0]"}));
    QCOMPARE(CaptureControl(), nullptr);
    QCOMPARE(GetCapture(), nullptr);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);

    // The real release of that press comes later and belongs to no one.
    F.Release(Qt::LeftButton, QPoint(300, 200));
    QCOMPARE_LOG(F.Log.Lines, QStringList({"up Image1 left 95,95 [0]"}));

    // A new press is a press like any other.
    if (HideForm)
        QVERIFY(F.Show());
    F.Move(QPoint(120, 250));
    F.Log.Lines.clear();
    F.Press(Qt::LeftButton, QPoint(120, 250));
    F.Release(Qt::LeftButton, QPoint(120, 250));
    QCOMPARE_LOG(F.Log.Lines, QStringList({"down InputForm left 120,250 [8]", "up InputForm left 120,250 [0]"}));
}

// Every value is stored and read back exactly, even when it cannot be drawn. Only the rectangle
// handed to Qt is adjusted.
void TestVcl::extremeBoundsStayUsable_data()
{
    QTest::addColumn<int>("Left");
    QTest::addColumn<int>("Top");
    QTest::addColumn<int>("Width");
    QTest::addColumn<int>("Height");

    // What an edited settings file can put into a control's bounds.
    QTest::newRow("ordinary") << 1 << 2 << 3 << 4;
    QTest::newRow("largest ints") << INT_MAX << INT_MAX << INT_MAX << INT_MAX;
    QTest::newRow("smallest ints") << INT_MIN << INT_MIN << INT_MIN << INT_MIN;
    QTest::newRow("far left, widest") << INT_MIN << 0 << INT_MAX << 10;
    QTest::newRow("negative size") << 5 << 5 << -10 << -1;
}

void TestVcl::extremeBoundsStayUsable()
{
    QFETCH(int, Left);
    QFETCH(int, Top);
    QFETCH(int, Width);
    QFETCH(int, Height);

    TInputForm F;
    QVERIFY(F.Show());
    for (TControl* C : std::initializer_list<TControl*>{F.Image1, F.Panel1, F.Inner}) {
        C->SetBounds(Left, Top, Width, Height);
        QCOMPARE(C->Left(), Left);
        QCOMPARE(C->Top(), Top);
        QCOMPARE(C->Width(), Width);
        QCOMPARE(C->Height(), Height);
        // The drawn rectangle's right and bottom edges must not wrap around.
        const QRect Drawn = C->BoundsRect();
        QVERIFY(Drawn.width() >= 0 && Drawn.height() >= 0);
        // Computed in 64 bits: a right edge of left + width - 1 that wrapped past INT_MAX would
        // show up here.
        QCOMPARE(qint64(Drawn.right()), qint64(Drawn.left()) + Drawn.width() - 1);
        QCOMPARE(qint64(Drawn.bottom()), qint64(Drawn.top()) + Drawn.height() - 1);
        // Only the ordinary row is small enough for the drawn rectangle to equal the given bounds.
        if (Left == 1)
            QCOMPARE(C->BoundsRect(), QRect(Left, Top, Width, Height));
    }
    // Hit-testing, mapping and painting all work with them.
    F.Move(QPoint(3, 4));
    F.Move(QPoint(210, 110));
    F.Press(Qt::LeftButton, QPoint(3, 4));
    F.Release(Qt::LeftButton, QPoint(3, 4));
    QVERIFY(!F.Form->Handle()->grab().isNull());
    QVERIFY(!F.Log.Lines.isEmpty());
}

void TestVcl::boundsReadBackExactly_data()
{
    QTest::addColumn<int>("Left");
    QTest::addColumn<int>("Top");
    QTest::addColumn<int>("Width");
    QTest::addColumn<int>("Height");
    QTest::addColumn<QRect>("Drawn");  // what Qt is given

    // The two rows around the limit show the clamping: MaxCoordinate passes unchanged, while
    // 0x1000000 is drawn at MaxCoordinate. Left and top are clamped to plus or minus Max, and
    // width and height to 0..Max, so a negative size becomes 0.
    constexpr int Max = MaxCoordinate;
    QTest::newRow("ordinary") << 1 << 2 << 3 << 4 << QRect(1, 2, 3, 4);
    QTest::newRow("at the limit") << Max << -Max << Max << Max << QRect(Max, -Max, Max, Max);
    QTest::newRow("just beyond") << 0x1000000 << -0x1000000 << 0x1000000 << 0x1000000 << QRect(Max, -Max, Max, Max);
    QTest::newRow("edited settings file") << 20000000 << INT_MIN << INT_MAX << -17 << QRect(Max, -Max, Max, 0);
    QTest::newRow("smallest ints") << INT_MIN << INT_MIN << INT_MIN << INT_MIN << QRect(-Max, -Max, 0, 0);
    QTest::newRow("negative size") << 5 << 6 << -10 << -1 << QRect(5, 6, 0, 0);
    // Left -Max-100 is raised to -Max, and width Max+100 is cut to Max. The drawn rectangle then
    // covers -Max..-1 and stops short of the window.
    QTest::newRow("reaching into the window") << -Max - 100 << 10 << Max + 100 << 20 << QRect(-Max, 10, Max, 20);
}

void TestVcl::boundsReadBackExactly()
{
    QFETCH(int, Left);
    QFETCH(int, Top);
    QFETCH(int, Width);
    QFETCH(int, Height);
    QFETCH(QRect, Drawn);

    TInputForm F;
    QVERIFY(F.Show());
    for (TControl* C : std::initializer_list<TControl*>{F.Image1, F.Panel1}) {
        C->SetBounds(Left, Top, Width, Height);
        QCOMPARE(C->Left(), Left);
        QCOMPARE(C->Top(), Top);
        QCOMPARE(C->Width(), Width);
        QCOMPARE(C->Height(), Height);
        QCOMPARE(C->BoundsRect(), Drawn);
        // One property at a time keeps the others as they were.
        C->SetBounds(0, 0, 1, 1);
        C->SetLeft(Left);
        C->SetTop(Top);
        C->SetWidth(Width);
        C->SetHeight(Height);
        QCOMPARE(QList<int>({C->Left(), C->Top(), C->Width(), C->Height()}), QList<int>({Left, Top, Width, Height}));
    }
    // Panel1 is windowed, so its widget's geometry is the drawn rectangle itself.
    QCOMPARE(F.Panel1->Handle()->geometry(), Drawn);
    // Hit-testing and painting go by the drawn rectangle: the icon is met
    // where it shows, and found again once back in view.
    const QPoint Probe(5, 15);
    // Image1 is the control at Probe exactly when its drawn rectangle covers that point. No other
    // graphic control covers 5,15.
    QCOMPARE(F.Form->GraphicControlAt(Probe) == F.Image1, Drawn.contains(Probe));
    QVERIFY(!F.Form->Handle()->grab().isNull());
    // Moved into view, Image1 is found at its new place and no longer at Probe.
    F.Image1->SetBounds(300, 250, 10, 10);
    QCOMPARE(F.Form->GraphicControlAt(QPoint(305, 255)), F.Image1);
    QCOMPARE(F.Form->GraphicControlAt(Probe), nullptr);
}

void TestVcl::formClientSizeFollowsTheWindow()
{
    TOwned<TForm> Form(new TForm(Application));
    Form->SetBounds(30, 40, 300 + TForm::FrameWidth, 200 + TForm::FrameHeight);
    Form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Form->Handle()));
    // The Qt widget is the client area: the bounds minus the frame.
    QCOMPARE(Form->Handle()->size(), QSize(300, 200));

    // As a user's resize reaches the window.
    Form->Handle()->resize(420, 310);
    QTRY_COMPARE(Form->ClientWidth(), 420);
    QCOMPARE(Form->ClientHeight(), 310);
    // Width and Height follow the client size plus the frame, while Left and Top are untouched.
    QCOMPARE(Form->Width(), 420 + TForm::FrameWidth);
    QCOMPARE(Form->Height(), 310 + TForm::FrameHeight);
    QCOMPARE(Form->Left(), 30);
    QCOMPARE(Form->Top(), 40);

    // And the program's own changes still reach it.
    Form->SetWidth(250 + TForm::FrameWidth);
    QCOMPARE(Form->Handle()->size(), QSize(250, 310));
    QCOMPARE(Form->ClientWidth(), 250);

    // Beyond what Qt can draw, the window is as large as it can be and the
    // form keeps what it was given.
    Form->SetHeight(INT_MIN);
    // ClientHeight reads back INT_MIN as well, not a value shifted by the frame, and the widget's
    // own height stays non-negative.
    QCOMPARE(Form->Height(), INT_MIN);
    QCOMPARE(Form->ClientHeight(), INT_MIN);
    QVERIFY(Form->Handle()->height() >= 0);
}

void TestVcl::graphicControlsMatchAPlainScan_data()
{
    QTest::addColumn<int>("Count");
    QTest::addColumn<int>("Spread");  // positions range over -Spread/4 .. Spread
    QTest::addColumn<bool>("Shuffle");  // moves, hides, reparents and frees

    QTest::newRow("a few") << 10 << 400 << false;
    QTest::newRow("many, crowded") << 1500 << 400 << false;
    QTest::newRow("many, mostly beyond the window") << 3000 << 6000 << false;
    QTest::newRow("many, shuffled") << 1500 << 1500 << true;
}

// Compares the form's own hit-testing and painting with a naive scan and a plain painter. The
// generator is seeded, so every row draws the same layout on every run.
void TestVcl::graphicControlsMatchAPlainScan()
{
    QFETCH(int, Count);
    QFETCH(int, Spread);
    QFETCH(bool, Shuffle);

    const QSize Client(400, 300);
    TOwned<TForm> Form(new TForm(Application));
    Form->SetBounds(0, 0, Client.width() + TForm::FrameWidth, Client.height() + TForm::FrameHeight);
    // The seed comes from the row's Count and Spread, so a failing row fails the same way again.
    QRandomGenerator Random(quint32(Count * 31 + Spread));
    // Mostly icon-sized, some empty, some far bigger than the window.
    auto RandomBounds = [&](TControl* C) {
        const int Kind = int(Random.bounded(20));
        // One control in 20 is large (width 300..2299), one in 20 has zero width, and the rest are
        // 1..60 wide.
        const int W = Kind == 0 ? 300 + int(Random.bounded(2000)) : Kind == 1 ? 0 : 1 + int(Random.bounded(60));
        const int H = Kind == 0 ? 200 + int(Random.bounded(2000)) : 1 + int(Random.bounded(60));
        // QRandomGenerator::bounded excludes its upper end, so with Spread 400 positions run from
        // -100 to 399.
        C->SetBounds(Random.bounded(-Spread / 4, Spread), Random.bounded(-Spread / 4, Spread), W, H);
    };
    std::vector<TColorBox*> Boxes;
    for (int I = 0; I < Count; ++I) {
        // Red and green come from the index's two low bytes, and Count is at most 3000. Every box
        // therefore has its own colour, and a wrong z-order shows as a wrong pixel.
        auto* Box = new TColorBox(Form.get(), qRgb(I & 0xFF, (I >> 8) & 0xFF, 0x80 + I % 0x80));
        Box->SetParent(Form.get());
        RandomBounds(Box);
        // About one control in ten starts hidden.
        Box->SetVisible(Random.bounded(10) != 0);
        Boxes.push_back(Box);
    }
    TPanel Elsewhere(nullptr);
    for (int Step = 0; Shuffle && Step < Count; ++Step) {
        const size_t Pick = Random.bounded(quint32(Boxes.size()));
        TColorBox* Box = Boxes[Pick];
        switch (Random.bounded(5)) {
        case 0:  // a drag's step, within a cell or across
            Box->SetBounds(Box->Left() + Random.bounded(-40, 40), Box->Top() + Random.bounded(-40, 40),
                           Box->Width(), Box->Height());
            break;
        case 1: RandomBounds(Box); break;
        case 2: Box->SetVisible(!Box->Visible()); break;
        case 3:  // there and back: now on top of the others
            Box->SetParent(&Elsewhere);
            // The left edge changes while the box is parented elsewhere. The form must see the new
            // bounds once the box returns.
            Box->SetLeft(Box->Left() + 1);
            Box->SetParent(Form.get());
            break;
        case 4:
            TComponent::Free(Box);
            // Boxes is kept equal to the live controls so later picks never reach a freed one.
            Boxes.erase(Boxes.begin() + std::ptrdiff_t(Pick));
            break;
        }
    }

    // Hit-testing: random points, and each corner of some controls and the
    // points just outside it.
    QList<QPoint> Points;
    for (int I = 0; I < 1500; ++I)
        Points << QPoint(Random.bounded(-Spread / 4 - 50, Spread + 100), Random.bounded(-Spread / 4 - 50, Spread + 100));
    for (int I = 0; I < 300 && !Boxes.empty(); ++I) {
        const QRect R = Boxes[Random.bounded(quint32(Boxes.size()))]->BoundsRect();
        // BoundsRect's bottomRight is inclusive, so these four points probe each edge from both
        // sides.
        Points << R.topLeft() << R.bottomRight() << R.topLeft() - QPoint(1, 1) << R.bottomRight() + QPoint(1, 1);
    }
    for (const QPoint& P : std::as_const(Points)) {
        if (Form->GraphicControlAt(P) != TopmostByScan(Form.get(), P))
            QFAIL(qPrintable(QStringLiteral("wrong control at %1,%2").arg(P.x()).arg(P.y())));
    }

    // Painting, piece by piece as Qt asks for it: what a plain painter
    // drawing every control in z-order shows.
    QImage Expected(Client, QImage::Format_RGB32);
    Expected.fill(ColorToQColor(Form->Color()));
    {
        QPainter Painter(&Expected);
        for (int I = 0; I < Form->ControlCount(); ++I) {
            auto* Box = dynamic_cast<TColorBox*>(Form->Controls(I));
            if (Box && Box->Visible())
                Painter.fillRect(Box->BoundsRect(), QColor(Box->Color()));
        }
    }
    // 50 x 60 pieces tile the 400 x 300 client area exactly: 8 across and 5 down. Each piece is
    // rendered on its own region, so drawing limited to part of the form is tested.
    const QSize Piece(50, 60);
    for (int Y = 0; Y < Client.height(); Y += Piece.height()) {
        for (int X = 0; X < Client.width(); X += Piece.width()) {
            const QRect Area(QPoint(X, Y), Piece);
            QImage Painted(Piece, QImage::Format_RGB32);
            // Renders only Area of the form into Painted's origin, as a partial repaint would.
            Form->Handle()->render(&Painted, QPoint(), QRegion(Area), QWidget::RenderFlags());
            if (Painted != Expected.copy(Area))
                QFAIL(qPrintable(QStringLiteral("wrong picture in %1,%2 %3x%4").arg(X).arg(Y).arg(Piece.width()).arg(Piece.height())));
        }
    }
}

// --------------------------------------------------- Exception boundary

namespace {
// The three kinds of value a handler throws in these cases: an Exception, a standard exception,
// and something that is no exception at all.
enum TThrown { ThrowsException, ThrowsStdException, ThrowsInt };
}

void TestVcl::handlerExceptionsAreReported_data()
{
    QTest::addColumn<QString>("Where");
    QTest::addColumn<int>("Kind");
    QTest::addColumn<QString>("Message");
    QTest::addColumn<QString>("Shown");

    // A full stop is added unless the message ends in '.' or a character
    // below it ('!', ')', ',' ...): "why?" does get one.
    QTest::newRow("Exception") << "down" << int(ThrowsException) << "boom" << "boom.";
    QTest::newRow("Exception ending in a full stop") << "down" << int(ThrowsException) << "Disk full." << "Disk full.";
    QTest::newRow("Exception ending in '!'") << "down" << int(ThrowsException) << "Really!" << "Really!";
    QTest::newRow("Exception ending in ')'") << "down" << int(ThrowsException) << "Failed (3)" << "Failed (3)";
    QTest::newRow("Exception ending in '?'") << "down" << int(ThrowsException) << "why?" << "why?.";
    QTest::newRow("Exception ending in a digit") << "move" << int(ThrowsException) << "Error 42" << "Error 42.";
    QTest::newRow("Exception in Chinese") << "click" << int(ThrowsException) << "檔案錯誤" << "檔案錯誤.";
    QTest::newRow("std::runtime_error") << "move" << int(ThrowsStdException) << "disk on fire" << "disk on fire.";
    QTest::newRow("std::runtime_error, UTF-8") << "click" << int(ThrowsStdException) << "壞了" << "壞了.";
    QTest::newRow("std::runtime_error from MouseDown") << "down" << int(ThrowsStdException) << "oops" << "oops.";
    // A thrown value that is no exception has no text, so a fixed message is shown instead.
    QTest::newRow("int from MouseDown") << "down" << int(ThrowsInt) << "" << "An unexpected error occurred.";
    QTest::newRow("int from OnClick") << "click" << int(ThrowsInt) << "" << "An unexpected error occurred.";
}

void TestVcl::handlerExceptionsAreReported()
{
    QFETCH(QString, Where);
    QFETCH(int, Kind);
    QFETCH(QString, Message);
    QFETCH(QString, Shown);

    TDialogScope Scope;
    TInputForm F;
    QVERIFY(F.Show());
    int Calls = 0;
    // Throws the first time only, so the second call shows the loop went on.
    auto Handler = [&] {
        if (++Calls > 1)
            return;
        switch (Kind) {
        case ThrowsException: throw Exception(Message);
        case ThrowsStdException: throw std::runtime_error(Message.toStdString());
        default: throw 42;
        }
    };
    // Only the chosen kind of event on Image1 triggers the handler; every other logged event
    // passes through.
    F.Log.After = [&](const QString& What, TObject* Sender) {
        if (What != Where || Sender != F.Image1)
            return;
        if (What == QLatin1String("down"))
            SetCapture(F.Panel1->Handle());  // the error box must not find it held
        Handler();
    };
    F.Button1->OnClick = [&](TObject*) { Handler(); };

    const QPoint OnImage(20, 20);
    // The centre of Button1 (20+37, 260+12).
    const QPoint OnButton(57, 272);
    if (Where == QLatin1String("down")) {
        F.Move(OnImage);
        F.Log.Lines.clear();
    }
    for (int Round = 0; Round < 2; ++Round) {
        if (Where == QLatin1String("click")) {
            QTest::mouseClick(F.Window(), Qt::LeftButton, Qt::NoModifier, OnButton);
        } else if (Where == QLatin1String("move")) {
            F.Move(QPoint(300, 20));
            F.Move(OnImage);
        } else {
            F.Press(Qt::LeftButton, OnImage);
            // The press ended with the error: nothing stays captured.
            QCOMPARE(CaptureControl(), Round == 0 ? nullptr : F.Image1);
            // In round one the grab was released along with the press; in round two the handler's
            // SetCapture stands until the release.
            QCOMPARE(QWidget::mouseGrabber(), Round == 0 ? nullptr : F.Panel1->Handle());
            F.Release(Qt::LeftButton, OnImage);
        }
        // The list holds one entry after both rounds, because the second call throws nothing.
        QCOMPARE(Scope.Dialogs.Errors, QStringList({Shown}));
    }
    QCOMPARE(Calls, 2);
    if (Where == QLatin1String("down")) {
        // Each press got exactly one release: the one that ended it early,
        // then the real one for the second press.
        QCOMPARE_LOG(F.Log.Lines, QStringList({"down Image1 left 10,10 [8]", "up Image1 left 10,10 [0]",
                                           "down Image1 left 10,10 [8]", "up Image1 left 10,10 [0]"}));
    }
}

// ------------------------------------------------------ Form definitions

void TestVcl::readsFormDefinition()
{
    // Inside a string '' is one quote. #n appends the character with code n, here the Chinese word
    // in the expected caption. A trailing + joins the next line's string. A negative Font.Height
    // is a pixel size.
    const QString Text = QStringLiteral(
        "object ReaderForm: TReaderForm\n"
        "  Left = 10\n"
        "  Top = 20\n"
        "  ClientWidth = 300\n"
        "  ClientHeight = 200\n"
        "  Caption = 'Lab ''A'' '#38651#33126\n"
        "  Font.Name = 'DejaVu Sans'\n"
        "  OnDestroy = FormDestroy\n"
        "  object Panel1: TPanel\n"
        "    Left = 8\n"
        "    Top = 9\n"
        "    Width = 120\n"
        "    Height = 90\n"
        "    Caption = 'Drop' +\n"
        "      ' here'\n"
        "    Font.Height = -15\n"
        "    Font.Name = 'DejaVu Sans'\n"
        "    object Image1: TImage\n"
        "      Left = 4\n"
        "      Top = 5\n"
        "      Width = 40\n"
        "      Height = 40\n"
        "      Picture.Resource = 'AddPc.bmp'\n"
        "      Stretch = True\n"
        "      Visible = False\n"
        "      OnMouseDown = Image1MouseDown\n"
        "    end\n"
        "  end\n"
        "  object Button1: TButton\n"
        "    Left = 8\n"
        "    Top = 120\n"
        "    Caption = 'Add'\n"
        "    TabOrder = 0\n"
        "    OnClick = Button1Click\n"
        "  end\n"
        "  object Label1: TLabel\n"
        "    Left = 100\n"
        "    Top = 120\n"
        "    Caption = 'Ready'\n"
        "  end\n"
        "end\n");

    QStringList Calls;
    TOwned<TReaderForm> Form(new TReaderForm(Application, Calls));
    // Resource("Reader.dfm") is the file name handed to the reader along with the text and the
    // published table.
    ReadFormDefinitionText(Form.get(), Text, Resource("Reader.dfm"), TReaderForm::Published());

    QCOMPARE(Form->Name(), QStringLiteral("ReaderForm"));
    // ClientWidth and ClientHeight set the client area, so the form's bounds add the frame size.
    QCOMPARE(Form->BoundsRect(), QRect(10, 20, 300 + TForm::FrameWidth, 200 + TForm::FrameHeight));
    QCOMPARE(Form->Caption(), QStringLiteral("Lab 'A' 電腦"));
    // A family without a size keeps the size it had, not a 1-pixel font.
    QCOMPARE(Form->Font().pointSizeF(), QApplication::font().pointSizeF());
    QVERIFY(Form->Font().families().contains(QStringLiteral("DejaVu Sans")));

    // The form owns all four components, including Image1 nested in Panel1, in the order the text
    // lists them.
    QCOMPARE(Form->ComponentCount(), 4);
    QStringList Order;
    for (int I = 0; I < Form->ComponentCount(); ++I)
        Order << Form->Components(I)->Name();
    QCOMPARE(Order, QStringList({"Panel1", "Image1", "Button1", "Label1"}));

    QVERIFY(Form->Panel1 && Form->Image1 && Form->Button1 && Form->Label1);
    QCOMPARE(Form->Panel1, Form->FindComponent(QStringLiteral("Panel1")));
    QCOMPARE(Form->Image1, Form->FindComponent(QStringLiteral("Image1")));
    QCOMPARE(Form->Button1, Form->FindComponent(QStringLiteral("Button1")));
    QCOMPARE(Form->Label1, Form->FindComponent(QStringLiteral("Label1")));

    QCOMPARE(Form->Panel1->Parent(), Form.get());
    QCOMPARE(Form->Image1->Parent(), Form->Panel1);
    QCOMPARE(Form->Button1->Parent(), Form.get());
    QCOMPARE(Form->Panel1->BoundsRect(), QRect(8, 9, 120, 90));
    QCOMPARE(Form->Panel1->Caption(), QStringLiteral("Drop here"));
    // Font.Height -15 became a 15-pixel font.
    QCOMPARE(Form->Panel1->Font().pixelSize(), 15);
    QCOMPARE(Form->Image1->BoundsRect(), QRect(4, 5, 40, 40));
    QVERIFY(Form->Image1->Stretch());
    QVERIFY(!Form->Image1->Visible());
    // AddPc.bmp, named by Picture.Resource, is 32 pixels wide and loads as a bitmap.
    QCOMPARE(Form->Image1->Picture()->Width(), 32);
    QVERIFY(dynamic_cast<TBitmap*>(Form->Image1->Picture()->Graphic()));
    QCOMPARE(Form->Button1->Caption(), QStringLiteral("Add"));
    QCOMPARE(Form->Label1->Caption(), QStringLiteral("Ready"));

    // The handlers named in the text were bound through Published's methods. Label1 names none, so
    // its OnClick stays empty.
    Form->Button1->Click();
    Form->Image1->MouseDown(mbLeft, TShiftState(), 3, 4);
    QVERIFY(!Form->Label1->OnClick);
    // Freeing the form runs FormDestroy, bound through OnDestroy, so the last entry proves the
    // binding.
    Form.reset();
    QCOMPARE(Calls, QStringList({"Button1Click Button1", "Image1MouseDown Image1 3,4", "FormDestroy ReaderForm"}));
}

// Lines count from 1. A missing 'end' names the line of the object left open, and each of the
// other cases names the line of the offending entry, even when more text follows.
void TestVcl::formDefinitionErrorsNameTheLine_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<int>("Line");
    QTest::addColumn<QString>("Says");

    const QString Form = QStringLiteral("object ReaderForm: TReaderForm\n");
    QTest::newRow("unknown class")
        << Form + "  object Grid1: TStringGrid\n  end\nend\n" << 2 << "Class TStringGrid not found";
    QTest::newRow("unknown property")
        << Form + "  Left = 1\n  Colour = clRed\n  Top = 2\nend\n" << 3 << "Property ReaderForm.Colour does not exist";
    QTest::newRow("string for an integer")
        << Form + "  Left = 'ten'\n  Top = 2\nend\n" << 2 << "Property ReaderForm.Left";
    // 4294967296 does not fit an int. The blank line after it does not move the reported line from
    // 2.
    QTest::newRow("integer out of range")
        << Form + "  Width = 4294967296\n\n  Top = 2\nend\n" << 2 << "Property ReaderForm.Width";
    QTest::newRow("identifier for a string")
        << Form + "  Caption = Form1\n  Top = 2\nend\n" << 2 << "Property ReaderForm.Caption";
    QTest::newRow("unknown handler")
        << Form + "  object Button1: TButton\n    OnClick = Button9Click\n    Left = 1\n  end\nend\n"
        << 3 << "Handler Button9Click not found";
    QTest::newRow("handler of the wrong type")
        << Form + "  object Button1: TButton\n    OnClick = Image1MouseDown\n    Left = 1\n  end\nend\n"
        << 3 << "Handler Image1MouseDown does not fit Button1.OnClick";
    QTest::newRow("handler on what is no event")
        << Form + "  OnPaint = FormDestroy\n  Top = 2\nend\n" << 2 << "Handler FormDestroy does not fit ReaderForm.OnPaint";
    QTest::newRow("missing end of the form")
        << Form + "  Left = 1\n  object Panel1: TPanel\n    Left = 2\n  end\n" << 1
        << "'end' expected to close object ReaderForm";
    QTest::newRow("missing end of a nested object")
        << Form + "  object Panel1: TPanel\n    Left = 2\n" << 2 << "'end' expected to close object Panel1";
    QTest::newRow("unterminated string")
        << Form + "  Left = 1\n  Caption = 'Lab\n  Top = 2\nend\n" << 3 << "Unterminated string";
    QTest::newRow("duplicate name")
        << Form + "  object Button1: TButton\n  end\n  object BUTTON1: TButton\n  end\nend\n" << 4
        << "A component named BUTTON1 already exists";
    QTest::newRow("invalid name")
        << Form + "  object Bad.Name: TButton\n  end\nend\n" << 2 << "is not a valid component name";
    QTest::newRow("field of another class")
        << Form + "  object Panel1: TButton\n  end\nend\n" << 2 << "Field Panel1";
    // Neither 0 nor the most negative int is accepted as a font height.
    QTest::newRow("zero font height")
        << Form + "  Font.Height = 0\n  Top = 2\nend\n" << 2 << "Property ReaderForm.Font.Height";
    QTest::newRow("most negative font height")
        << Form + "  Font.Height = -2147483648\n  Top = 2\nend\n" << 2 << "Property ReaderForm.Font.Height";
    QTest::newRow("missing picture")
        << Form + "  object Image1: TImage\n    Picture.Resource = 'nothere.bmp'\n  end\nend\n" << 3
        << "Cannot open picture";
    QTest::newRow("text after the final end")
        << Form + "end\nobject Extra: TButton\nend\n" << 3 << "Text after the final 'end'";
}

void TestVcl::formDefinitionErrorsNameTheLine()
{
    QFETCH(QString, Text);
    QFETCH(int, Line);
    QFETCH(QString, Says);

    QStringList Calls;
    TOwned<TReaderForm> Form(new TReaderForm(Application, Calls));
    try {
        ReadFormDefinitionText(Form.get(), Text, QStringLiteral("Reader.dfm"), TReaderForm::Published());
        QFAIL("the definition was accepted");
    } catch (const EReadError& E) {
        // Every message starts with the file name and the line in parentheses.
        const QString Where = QStringLiteral("Reader.dfm(%1): ").arg(Line);
        QVERIFY2(E.Message.startsWith(Where), qPrintable(E.Message));
        QVERIFY2(E.Message.contains(Says), qPrintable(E.Message));
    }
}

// -------------------------------------------------------------- Pictures

void TestVcl::pictureLoadsByExtension_data()
{
    QTest::addColumn<QString>("Source");
    QTest::addColumn<QString>("Target");  // where the test puts the copy
    QTest::addColumn<bool>("Jpeg");
    QTest::addColumn<QSize>("Size");

    // The type is chosen by extension, without regard to case. A dot in a folder name must not be
    // taken as the extension.
    QTest::newRow("bmp") << Resource("AddPc.bmp") << "AddPc.bmp" << false << QSize(32, 32);
    QTest::newRow("BMP") << Resource("AddPc.bmp") << "ADDPC.BMP" << false << QSize(32, 32);
    QTest::newRow("jpg") << Resource("classroom.jpg") << "classroom.jpg" << true << QSize(640, 430);
    QTest::newRow("jpeg") << Resource("classroom.jpg") << "classroom.jpeg" << true << QSize(640, 430);
    QTest::newRow("JPG in a folder with a dot") << Resource("classroom.jpg") << "v1.2/CLASS.JPG" << true << QSize(640, 430);
}

void TestVcl::pictureLoadsByExtension()
{
    QFETCH(QString, Source);
    QFETCH(QString, Target);
    QFETCH(bool, Jpeg);
    QFETCH(QSize, Size);

    QTemporaryDir Dir;
    const QString Path = Dir.filePath(Target);
    QVERIFY(QDir().mkpath(QFileInfo(Path).path()));
    QVERIFY(QFile::copy(Source, Path));

    TPicture Picture;
    int Changes = 0;
    // OnChange fires exactly once per successful load.
    Picture.OnChange = [&] { ++Changes; };
    Picture.LoadFromFile(Path);
    QCOMPARE(Changes, 1);
    QCOMPARE(QSize(Picture.Width(), Picture.Height()), Size);

    auto* AsJpeg = dynamic_cast<TJPEGImage*>(Picture.Graphic());
    QCOMPARE(AsJpeg != nullptr, Jpeg);
    QCOMPARE(dynamic_cast<TBitmap*>(Picture.Graphic()) != nullptr, !Jpeg);
    // A JPEG knows its size before it is decoded; decoding waits until the first Draw.
    if (AsJpeg)
        QVERIFY(!AsJpeg->Decoded());

    // Drawn into a quarter-size canvas: a picture that drew nothing would leave the magenta
    // background at the centre.
    QImage Canvas(Size / 4, QImage::Format_ARGB32);
    const QRgb Background = qRgb(255, 0, 255);
    Canvas.fill(Background);
    {
        QPainter Painter(&Canvas);
        Picture.Graphic()->Draw(Painter, Canvas.rect());
    }
    if (AsJpeg)
        QVERIFY(AsJpeg->Decoded());
    QVERIFY(Canvas.pixel(Canvas.width() / 2, Canvas.height() / 2) != Background);
}

void TestVcl::pictureLoadFailureKeepsOldPicture_data()
{
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Setup");

    QTest::newRow("missing file") << "nothere.bmp" << "none";
    QTest::newRow("missing folder") << "no/such/folder/AddPc.bmp" << "none";
    QTest::newRow("folder named like a picture") << "album.jpg" << "folder";
    QTest::newRow("corrupt bitmap") << "bad.bmp" << "text";
    QTest::newRow("corrupt JPEG") << "bad.jpg" << "text";
    QTest::newRow("empty JPEG") << "empty.jpeg" << "empty";
    QTest::newRow("bitmap cut after its header") << "cut.bmp" << "cut bitmap";
    QTest::newRow("JPEG cut inside its first segment") << "cut1.jpg" << "jpeg 12";
    QTest::newRow("JPEG cut before its frame header") << "cut2.jpg" << "jpeg to frame";
    // A valid PNG is refused, and so is a valid bitmap without an extension, since only the
    // extension decides the type.
    QTest::newRow("unknown extension") << "labmap.png" << "png";
    QTest::newRow("no extension") << "AddPc" << "bitmap";
}

void TestVcl::pictureLoadFailureKeepsOldPicture()
{
    QFETCH(QString, Name);
    QFETCH(QString, Setup);

    QTemporaryDir Dir;
    const QString Path = Dir.filePath(Name);
    QFile Bitmap(Resource("AddPc.bmp"));
    QVERIFY(Bitmap.open(QIODevice::ReadOnly));
    const QByteArray BitmapBytes = Bitmap.readAll();
    if (Setup == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(Path));
    else if (Setup == QLatin1String("text"))
        QVERIFY(WriteFile(Path, "this is no picture at all\n"));
    else if (Setup == QLatin1String("empty"))
        QVERIFY(WriteFile(Path, QByteArray()));
    else if (Setup == QLatin1String("cut bitmap"))
        QVERIFY(WriteFile(Path, BitmapBytes.left(60)));
    else if (Setup == QLatin1String("png"))
        QVERIFY(QFile::copy(Resource("labmap.png"), Path));
    else if (Setup.startsWith(QLatin1String("jpeg"))) {
        QFile Jpeg(Resource("classroom.jpg"));
        QVERIFY(Jpeg.open(QIODevice::ReadOnly));
        const QByteArray Bytes = Jpeg.readAll();
        // Progressive: its frame header is the C2 marker.
        const qsizetype Cut = Setup == QLatin1String("jpeg 12") ? 12 : Bytes.indexOf("\xFF\xC2");
        // More than the first two bytes are kept, so each file is past its start but short of a
        // complete header.
        QVERIFY(Cut > 2);
        QVERIFY(WriteFile(Path, Bytes.left(Cut)));
    }
    else if (Setup == QLatin1String("bitmap"))
        QVERIFY(WriteFile(Path, BitmapBytes));

    TPicture Picture;
    // A good picture is loaded first, so a failed load has something to keep.
    Picture.LoadFromFile(Resource("AddPc.bmp"));
    const TGraphic* Old = Picture.Graphic();
    int Changes = 0;
    Picture.OnChange = [&] { ++Changes; };
    try {
        Picture.LoadFromFile(Path);
        QFAIL("the picture was loaded");
    } catch (const Exception& E) {
        // The message names the path that failed to load.
        QVERIFY2(E.Message.contains(Path), qPrintable(E.Message));
    }
    // The same graphic object remains, with its width and no OnChange, so a failed load changes
    // nothing.
    QCOMPARE(Picture.Graphic(), Old);
    QCOMPARE(Picture.Width(), 32);
    QCOMPARE(Changes, 0);
}

void TestVcl::jpegSizeComesFromItsHeader_data()
{
    QTest::addColumn<QString>("Kind");

    QTest::newRow("progressive") << "progressive";
    QTest::newRow("baseline") << "baseline";
    QTest::newRow("comment before the frame header") << "comment";
    QTest::newRow("fill bytes before a marker") << "fill";
}

void TestVcl::jpegSizeComesFromItsHeader()
{
    QFETCH(QString, Kind);

    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("map.jpg"));
    if (Kind == QLatin1String("progressive")) {
        QVERIFY(QFile::copy(Resource("classroom.jpg"), Path));
    } else {
        // An odd size such as 17 x 9 shows the size is read from the file, not assumed.
        QImage Image(17, 9, QImage::Format_RGB32);
        Image.fill(Qt::darkCyan);
        QImageWriter Writer(Path, "jpeg");
        if (Kind == QLatin1String("comment"))
            Writer.setText(QStringLiteral("Description"), QStringLiteral("room 204"));
        QVERIFY(Writer.write(Image));
        if (Kind == QLatin1String("fill")) {
            QFile F(Path);
            QVERIFY(F.open(QIODevice::ReadOnly));
            QByteArray Bytes = F.readAll();
            F.close();
            Bytes.insert(2, "\xFF\xFF\xFF");  // before the marker after SOI
            QVERIFY(WriteFile(Path, Bytes));
        }
    }
    // Qt's reader supplies the expected size, which the picture must match without decoding.
    const QSize Size = QImageReader(Path).size();
    QVERIFY(Size.isValid());

    TPicture Picture;
    Picture.LoadFromFile(Path);
    QCOMPARE(QSize(Picture.Width(), Picture.Height()), Size);
    auto* Jpeg = dynamic_cast<TJPEGImage*>(Picture.Graphic());
    QVERIFY(Jpeg);
    QVERIFY(!Jpeg->Decoded());
}

void TestVcl::bitmapPixelsSharedUntilTheFileChanges_data()
{
    QTest::addColumn<bool>("Indexed");

    // Its bytes are fewer than its pixels' and the bytes are what is kept.
    QTest::newRow("24-bit") << false;
    // Its colour table makes it larger than its pixels: only a hash is kept.
    QTest::newRow("8-bit with a colour table") << true;
}

// Two loads of an unchanged file must share one pixel buffer, as the equal constBits show.
void TestVcl::bitmapPixelsSharedUntilTheFileChanges()
{
    QFETCH(bool, Indexed);

    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("AddPc.bmp"));
    if (Indexed) {
        const QImage Icon = QImage(Resource("AddPc.bmp")).convertToFormat(QImage::Format_Indexed8);
        QVERIFY(Icon.save(Path, "BMP"));
        // 14 bytes of file header, 40 of info header, 4 per palette colour, and one byte per
        // pixel. Rows of 32 bytes need no padding.
        QCOMPARE(QFileInfo(Path).size(), 14 + 40 + 4 * Icon.colorCount() + 32 * 32);
    } else {
        QVERIFY(QFile::copy(Resource("AddPc.bmp"), Path));
    }
    auto Pixels = [](const TPicture& P) {
        auto* Bitmap = dynamic_cast<const TBitmap*>(P.Graphic());
        return Bitmap ? Bitmap->Image() : QImage();
    };

    TPicture First;
    First.LoadFromFile(Path);
    TPicture Second;
    Second.LoadFromFile(Path);
    QVERIFY(!Pixels(First).isNull());
    QCOMPARE(Pixels(Second).constBits(), Pixels(First).constBits());

    // A changed file is read afresh; pictures loaded before keep theirs.
    const QImage Before = Pixels(First).copy();
    QImage Red(32, 32, QImage::Format_RGB32);
    Red.fill(Qt::red);
    // The file is removed and written anew, so the third load must notice the change and read red
    // pixels.
    QVERIFY(QFile::remove(Path));
    QVERIFY(Red.save(Path, "BMP"));
    TPicture Third;
    Third.LoadFromFile(Path);
    QCOMPARE(Pixels(Third).pixel(5, 5), qRgb(255, 0, 0));
    // Pictures loaded before the change keep their old pixels.
    QCOMPARE(Pixels(First), Before);
    QCOMPARE(Pixels(Second), Before);
}

// --------------------------------------------------------- Event handlers

void TestVcl::handlersKeepWhatTheyBind_data()
{
    QTest::addColumn<QString>("Kind");
    QTest::addColumn<bool>("Bound");

    QTest::newRow("lambda capturing a pointer") << "pointer" << true;
    QTest::newRow("lambda capturing a string") << "string" << true;
    QTest::newRow("std::function") << "function" << true;
    QTest::newRow("empty std::function") << "empty function" << false;
    QTest::newRow("null function pointer") << "null pointer" << false;
}

// A handler copied out of OnClick must keep whatever it captured and still run after its button is
// freed.
void TestVcl::handlersKeepWhatTheyBind()
{
    QFETCH(QString, Kind);
    QFETCH(bool, Bound);

    QStringList Calls;
    QStringList* Log = &Calls;
    const QString Tag = QStringLiteral("a tag far too long to fit in a pointer's room");
    TOwned<TForm> Form(new TForm(Application));
    auto* Button = new TButton(Form.get());
    if (Kind == QLatin1String("pointer"))
        Button->OnClick = [Log](TObject*) { Log->append(QStringLiteral("pointer")); };
    else if (Kind == QLatin1String("string"))
        Button->OnClick = [Log, Tag](TObject*) { Log->append(Tag); };
    else if (Kind == QLatin1String("function"))
        Button->OnClick = std::function<void(TObject*)>([Log](TObject*) { Log->append(QStringLiteral("function")); });
    else if (Kind == QLatin1String("empty function"))
        Button->OnClick = std::function<void(TObject*)>();
    else
        Button->OnClick = static_cast<void (*)(TObject*)>(nullptr);
    QCOMPARE(bool(Button->OnClick), Bound);

    // A copy outlives the original and its control, as a saved handler would.
    TNotifyEvent Copy = Button->OnClick;
    Button->Click();
    TComponent::Free(Button);
    if (Copy)
        Copy(nullptr);
    // Bound handlers run twice, once from Click and once from the copy; empty ones never run.
    QCOMPARE(Calls.size(), Bound ? 2 : 0);
    if (Bound)
        QCOMPARE(Calls.first(), Calls.last());
    Copy = nullptr;
    QVERIFY(!Copy);
    // Calling an empty handler throws std::bad_function_call, as std::function does.
    QVERIFY_THROWS_EXCEPTION(std::bad_function_call, Copy(nullptr));
}

// -------------------------------------------------------------- Controls

void TestVcl::buttonClickCallsOnClick_data()
{
    QTest::addColumn<int>("Key");  // 0: a mouse click
    QTest::addColumn<int>("Modifiers");

    QTest::newRow("mouse") << 0 << 0;
    QTest::newRow("Space") << int(Qt::Key_Space) << 0;
    QTest::newRow("Return") << int(Qt::Key_Return) << 0;
    // Keypad Enter arrives with KeypadModifier set, and must still click.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void TestVcl::buttonClickCallsOnClick()
{
    QFETCH(int, Key);
    QFETCH(int, Modifiers);

    TInputForm F;
    QVERIFY(F.Show());
    QList<TObject*> Senders;
    F.Button1->OnClick = [&](TObject* Sender) { Senders << Sender; };

    if (Key == 0) {
        QTest::mouseClick(F.Window(), Qt::LeftButton, Qt::NoModifier, QPoint(57, 272));
    } else {
        F.Button1->Handle()->setFocus();
        QTest::keyClick(F.Button1->Handle(), Qt::Key(Key), Qt::KeyboardModifiers(Modifiers));
    }
    // Enter animates the press, so its click comes a moment later.
    QTRY_COMPARE(Senders.size(), 1);
    QCOMPARE(Senders.first(), F.Button1);
    // Clicks on a button are not mouse input of the form.
    QVERIFY(F.Log.Lines.filter(QStringLiteral("down")).isEmpty());
}

void TestVcl::labelTakesItsTextsSize()
{
    // The height of the text as laid out: the Chinese comes from the CJK
    // fallback font, which is taller than the first family's metrics say.
    const auto LineHeight = [](const QFont& Font, const QString& Text) {
        QTextLayout Layout(Text, Font);
        Layout.beginLayout();
        const QTextLine Line = Layout.createLine();
        Layout.endLayout();
        return int(Line.ascent() + Line.descent());
    };
    // Width must equal the text's advance exactly. Height must cover the laid-out line, exceed it
    // by at most 3 pixels, and be taller than the first family's metrics alone.
    const auto Holds = [&](const QRect& Bounds, const QFont& Font, const QString& Text) {
        const int Needed = LineHeight(Font, Text);
        return Bounds.width() == QFontMetrics(Font).horizontalAdvance(Text) && Bounds.height() >= Needed
               && Bounds.height() <= Needed + 3 && Bounds.height() > QFontMetrics(Font).height();
    };
    TOwned<TForm> Form(new TForm(Application));
    auto* Label = new TLabel(Form.get());
    Label->SetParent(Form.get());
    // Starting at 1 x 1 shows that setting the caption resizes the label while keeping its
    // top-left corner.
    Label->SetBounds(10, 20, 1, 1);
    const QString Text = QStringLiteral("電腦01 Lab");
    Label->SetCaption(Text);
    QFontMetrics Small(Form->Font());
    QCOMPARE(Label->BoundsRect().topLeft(), QPoint(10, 20));
    QVERIFY2(Holds(Label->BoundsRect(), Form->Font(), Text), qPrintable(QStringLiteral("%1 x %2").arg(Label->Width()).arg(Label->Height())));

    // A bigger font on the parent is the label's font too.
    QFont Big = Form->Font();
    Big.setPixelSize(40);
    // A font set on the parent reaches the label and resizes it again.
    Form->SetFont(Big);
    QFontMetrics Large(Form->Font());
    QVERIFY(Large.horizontalAdvance(Text) > Small.horizontalAdvance(Text));
    QCOMPARE(Label->BoundsRect().topLeft(), QPoint(10, 20));
    QVERIFY2(Holds(Label->BoundsRect(), Form->Font(), Text), qPrintable(QStringLiteral("%1 x %2").arg(Label->Width()).arg(Label->Height())));

    const QRect Sized = Label->BoundsRect();
    // With AutoSize off, a new caption leaves the bounds alone.
    Label->SetAutoSize(false);
    Label->SetCaption(QStringLiteral("x"));
    QCOMPARE(Label->BoundsRect(), Sized);
}

// --------------------------------------------------------------- Dialogs

void TestVcl::realInputDialog_data()
{
    QTest::addColumn<bool>("Box");  // InputBox, else InputQuery
    QTest::addColumn<QString>("Typed");
    QTest::addColumn<int>("Key");
    QTest::addColumn<bool>("Result");  // InputQuery's answer
    QTest::addColumn<QString>("Value");

    QTest::newRow("InputQuery, OK") << false << "電腦07" << int(Qt::Key_Return) << true << "電腦07";
    QTest::newRow("InputQuery, OK with nothing typed") << false << "" << int(Qt::Key_Return) << true << "";
    QTest::newRow("InputQuery, Cancel") << false << "junk" << int(Qt::Key_Escape) << false << "old";
    QTest::newRow("InputBox, OK") << true << "PC9" << int(Qt::Key_Return) << true << "PC9";
    QTest::newRow("InputBox, Cancel") << true << "junk" << int(Qt::Key_Escape) << false << "old";
}

// InputBox and InputQuery run a modal dialog with its own event loop. The timer polls every 10 ms
// for the active modal QInputDialog, answers it once, and only watches it after that.
void TestVcl::realInputDialog()
{
    QFETCH(bool, Box);
    QFETCH(QString, Typed);
    QFETCH(int, Key);
    QFETCH(bool, Result);
    QFETCH(QString, Value);

    QVERIFY(Application->DialogService());
    const QString Caption = QStringLiteral("新增");
    const QString Prompt = QStringLiteral("輸入電腦名稱    ");

    QString SeenCaption, SeenPrompt, SeenText;
    bool Answered = false;
    int Waited = 0;
    bool Stuck = false;
    QTimer Poll;
    Poll.setInterval(10);
    QObject::connect(&Poll, &QTimer::timeout, &Poll, [&] {
        auto* Dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!Dialog)
            return;
        if (Answered) {
            // A safety net, not a check of speed: never hang the suite.
            if (++Waited > 1000) {
                Stuck = true;
                Dialog->reject();
            }
            return;
        }
        Answered = true;
        auto* Edit = Dialog->findChild<QLineEdit*>();
        if (!Edit) {
            // Without a line edit, rejecting the dialog still lets the call return, and the checks
            // below then fail.
            Dialog->reject();
            return;
        }
        SeenCaption = Dialog->windowTitle();
        SeenPrompt = Dialog->labelText();
        SeenText = Edit->text();
        // Ctrl+A then Backspace clears the initial text before the row's text is typed.
        QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Edit, Qt::Key_Backspace);
        TypeText(Edit, Typed);
        QTest::keyClick(Edit, Qt::Key(Key));
    });
    Poll.start();

    bool Got = true;
    // "old" is InputQuery's initial text and InputBox's default. On Cancel both leave it as the
    // answer.
    QString Answer = QStringLiteral("old");
    if (Box)
        Answer = InputBox(Caption, Prompt, QStringLiteral("old"));
    else
        Got = InputQuery(Caption, Prompt, Answer);
    Poll.stop();

    QVERIFY(Answered);
    QVERIFY(!Stuck);
    QCOMPARE(SeenCaption, Caption);
    QCOMPARE(SeenPrompt, Prompt);  // four trailing spaces and all
    QCOMPARE(SeenText, QStringLiteral("old"));
    if (!Box)
        QCOMPARE(Got, Result);
    QCOMPARE(Answer, Value);
}

LABMAP_TEST_MAIN(TestVcl)
#include "tst_vcl.moc"
