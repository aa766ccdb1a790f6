#include "Unit1.h"

#include "settings/Settings.h"

#include <algorithm>
#include <limits>
#include <memory>

TForm1* Form1 = nullptr;
bool Dragging = false;

namespace {

// The frame's margin around the dragged icon, and the room left under it for
// the name label.
constexpr int FrameMargin = 2;
constexpr int LabelRoom = 15;

// Positions and sizes come from the settings file as well, anywhere in the
// int range: sums of them stop at its ends instead of wrapping around.
int Saturated(qint64 Value)
{
    return int(std::clamp<qint64>(Value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Where a frame may go so that it and what rides in it (their extent, from
// Low to High relative to the frame) stay whole inside 0..Room; an extent
// larger than Room starts at 0.
int Within(qint64 Wanted, qint64 Low, qint64 High, int Room)
{
    const qint64 Least = -Low;
    const qint64 Most = std::max(Least, Room - High);
    return Saturated(std::clamp(Wanted, Least, Most));
}

// Far beyond any screen, yet leaving the label under the icon and the frame
// around it room within what the layer can draw (MaxCoordinate): nearer its
// edge the label could no longer be seen under its icon.
constexpr int MinPosition = -10000000;
constexpr int MaxPosition = 10000000;

// A typed name becomes the icon's name and, with this suffix, its label's:
// both must be names the layer accepts.
const QString LabelSuffix = QStringLiteral("Label");
constexpr int MaxTypedName = TComponent::MaxNameLength - 5;  // room for LabelSuffix

// Whether Name's characters follow the layer's naming rule, whatever its
// length: the rule is asked piece by piece, each later piece after a '_' so
// that it counts as a continuation.
bool FollowsNamingRule(const QString& Name)
{
    constexpr qsizetype Piece = 100;
    const QList<uint> Codes = Name.toUcs4();
    for (qsizetype Start = 0; Start < Codes.size(); Start += Piece) {
        const QList<uint> Part = Codes.mid(Start, Piece);
        QString Text = Start == 0 ? QString() : QStringLiteral("_");
        Text += QString::fromUcs4(reinterpret_cast<const char32_t*>(Part.constData()), Part.size());
        if (!TComponent::IsValidName(Text))
            return false;
    }
    return true;
}

// Icons and labels are made only by Add; every other named component is
// part of the window's design.
bool IsComputer(const TForm1* Form, const TComponent* C)
{
    return dynamic_cast<const TImage*>(C) && C != Form->Image1;
}

bool IsComputerLabel(const TComponent* C)
{
    return dynamic_cast<const TLabel*>(C) != nullptr;
}

QString Shown(const QString& Name)
{
    return QuotedForMessage(Name);
}

// Whom a computer label belongs to, in words.
QString OwnerOfLabel(const TComponent* Label)
{
    const auto* L = dynamic_cast<const TLabel*>(Label);
    const QString Owner = L ? L->Caption() : QString();
    return Owner.isEmpty() ? QStringLiteral("the computer without a name") : QStringLiteral("computer ") + Shown(Owner);
}

// Refuses, with the reason in the user's terms, a typed name that could not
// name a new computer and its label. The layer's own check follows as a
// safety net, so a name it refuses is never half made.
void CheckComputerName(const TForm1* Form, const QString& Name)
{
    const QString LabelName = Name + LabelSuffix;
    if (!Name.isEmpty() && !FollowsNamingRule(Name))
        throw EComponentError(QStringLiteral("'%1' is not a valid computer name: a letter of any script or _, "
                                             "then letters, accent marks, digits or _; at most %2 characters.")
                                  .arg(Shown(Name), QString::number(MaxTypedName)));
    if (!TComponent::IsValidName(LabelName))
        throw EComponentError(QStringLiteral("The computer name is too long: at most %1 characters, so that its "
                                             "label (the name + \"Label\") has at most %2.")
                                  .arg(MaxTypedName)
                                  .arg(TComponent::MaxNameLength));

    if (const TComponent* Same = Form->FindComponent(Name)) {
        const QString As = Same->Name() == Name ? QString() : QStringLiteral(" (as %1)").arg(Shown(Same->Name()));
        if (IsComputer(Form, Same))
            throw EComponentError(QStringLiteral("%1 is already on the map%2: choose another name.").arg(Shown(Name), As));
        if (IsComputerLabel(Same))
            throw EComponentError(QStringLiteral("%1 is the name of the label of %2: choose another name.")
                                      .arg(Shown(Name), OwnerOfLabel(Same)));
        throw EComponentError(QStringLiteral("%1 is a name the window itself uses: choose another name.").arg(Shown(Name)));
    }
    if (const TComponent* Same = Form->FindComponent(LabelName)) {
        const QString Whose = Name.isEmpty() ? QStringLiteral("A computer without a name") : Shown(Name);
        if (IsComputerLabel(Same))
            throw EComponentError(Name.isEmpty()
                                      ? QStringLiteral("A computer without a name is already on the map: give this one a name.")
                                      : QStringLiteral("%1 is already on the map: choose another name.").arg(Shown(Name)));
        if (IsComputer(Form, Same))
            throw EComponentError(QStringLiteral("%1 cannot be added: its label would be named %2, like computer %3 on "
                                                 "the map.")
                                      .arg(Whose, Shown(LabelName), Shown(Same->Name())));
        throw EComponentError(QStringLiteral("%1 cannot be added: its label would be named %2, a name the window "
                                             "itself uses.")
                                  .arg(Whose, Shown(LabelName)));
    }
    Form->ValidateRename(nullptr, Name);
    Form->ValidateRename(nullptr, LabelName);
}

// Text the layer would read as a whole number, were it not too large.
bool LooksWhole(const QString& Text)
{
    qsizetype I = 0;
    while (I < Text.size() && (Text[I] == u' ' || Text[I] == u'\t'))
        ++I;
    if (I < Text.size() && (Text[I] == u'+' || Text[I] == u'-'))
        ++I;
    bool Hex = false;
    if (I < Text.size() && Text[I] == u'$') {
        Hex = true;
        ++I;
    } else if (I + 1 < Text.size() && Text[I] == u'0' && (Text[I + 1] == u'x' || Text[I + 1] == u'X')) {
        Hex = true;
        I += 2;
    }
    if (I >= Text.size())
        return false;
    for (; I < Text.size(); ++I) {
        const char16_t C = Text[I].unicode();
        const bool Digit = (C >= u'0' && C <= u'9')
                        || (Hex && ((C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F')));
        if (!Digit)
            return false;
    }
    return true;
}

// The position typed into the Axis field, or an error naming the field, what
// was typed and what it takes.
int AskPosition(const QString& Axis, const QString& Text)
{
    const QString Wanted = QStringLiteral("%1 must be a whole number from %2 to %3")
                               .arg(Axis)
                               .arg(MinPosition)
                               .arg(MaxPosition);
    int Value = 0;
    const bool Whole = TryStrToInt(Text, Value);
    if (Text.isEmpty())
        throw EConvertError(QStringLiteral("%1 is empty: %2.").arg(Axis, Wanted));
    if (!Whole && !LooksWhole(Text))
        throw EConvertError(QStringLiteral("%1; '%2' is not a whole number.").arg(Wanted, QuotedForMessage(Text)));
    if (!Whole || Value < MinPosition || Value > MaxPosition)
        throw EConvertError(QStringLiteral("%1; '%2' is out of range.").arg(Wanted, QuotedForMessage(Text)));
    return Value;
}

}  // namespace

// An added computer, its frame and its name stay where the layer can draw.
static_assert(MaxPosition + 2 * (32 + LabelRoom) < MaxCoordinate && MinPosition - FrameMargin > -MaxCoordinate);

TForm1::TForm1(TComponent* Owner)
    : TForm(Owner)
{
    // C++ builds this class's fields after TForm, so the definition is read
    // here, before anything uses them.
    LoadDesign(QStringLiteral(":/labmap/Unit1.dfm"), Published());

    DragPanel = new TPanel(this);
    DragPanel->SetParent(Form1);
    DragPanel->SetBevelInner(bvLowered);
    DragPanel->SetBevelOuter(bvLowered);
    DragPanel->Hide();
    OldLeft = DragPanel->Left();
    OldTop = DragPanel->Top();

    std::unique_ptr<TIniFile> Ini(new TIniFile(SettingsFileName()));
    Image1->SetLeft(Ini->ReadInteger(SettingsSection, KeyLeft, 0));
    Image1->SetTop(Ini->ReadInteger(SettingsSection, KeyTop, 0));
    Image1->SetWidth(Ini->ReadInteger(SettingsSection, KeyWidth, 0));
    Image1->SetHeight(Ini->ReadInteger(SettingsSection, KeyHeight, 0));
}

const TPublished& TForm1::Published()
{
    static const TPublished Table = {
        {
            PublishField(QStringLiteral("Button1"), &TForm1::Button1),
            PublishField(QStringLiteral("Button2"), &TForm1::Button2),
            PublishField(QStringLiteral("Button3"), &TForm1::Button3),
            PublishField(QStringLiteral("Button4"), &TForm1::Button4),
            PublishField(QStringLiteral("Image1"), &TForm1::Image1),
            PublishField(QStringLiteral("Button5"), &TForm1::Button5),
            PublishField(QStringLiteral("Button6"), &TForm1::Button6),
        },
        {
            PublishMethod(QStringLiteral("Button1Click"), &TForm1::Button1Click),
            PublishMethod(QStringLiteral("Image1MouseDown"), &TForm1::Image1MouseDown),
            PublishMethod(QStringLiteral("Image1MouseUp"), &TForm1::Image1MouseUp),
            PublishMethod(QStringLiteral("Image1MouseMove"), &TForm1::Image1MouseMove),
            PublishMethod(QStringLiteral("FormDestroy"), &TForm1::FormDestroy),
            PublishMethod(QStringLiteral("Button2Click"), &TForm1::Button2Click),
            PublishMethod(QStringLiteral("Button4Click"), &TForm1::Button4Click),
            PublishMethod(QStringLiteral("Button5Click"), &TForm1::Button5Click),
            PublishMethod(QStringLiteral("Button6Click"), &TForm1::Button6Click),
        },
    };
    return Table;
}

void TForm1::FormDestroy(TObject* /*Sender*/)
{
    if (DragPanel)
        delete DragPanel;
}

void TForm1::Button1Click(TObject* /*Sender*/)
{
    // Every answer is checked before anything is made, and Cancel ends the
    // command: a failed or cancelled Add leaves the map exactly as it was.
    QString Name;
    if (!InputQuery(QStringLiteral("新增"), QStringLiteral("輸入電腦名稱    "), Name))
        return;
    CheckComputerName(Form1, Name);
    const QString LabelName = Name + LabelSuffix;

    QString XText = QStringLiteral("1");
    if (!InputQuery(QStringLiteral("X"), QStringLiteral("輸入電腦image X座標    "), XText))
        return;
    const int X = AskPosition(QStringLiteral("X"), XText);

    QString YText = QStringLiteral("1");
    if (!InputQuery(QStringLiteral("Y"), QStringLiteral("輸入電腦image Y座標    "), YText))
        return;
    const int Y = AskPosition(QStringLiteral("Y"), YText);

    std::unique_ptr<TImage> Icon(new TImage(Form1));
    Icon->Picture()->LoadFromFile(ExtractFilePath(Application->ExeName()) + QStringLiteral("AddPc.bmp"));
    Icon->SetName(Name);
    Icon->SetBounds(X, Y, 32, 32);
    Icon->SetStretch(true);
    Icon->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, int MX, int MY) { Image1MouseUp(S, B, Sh, MX, MY); };
    Icon->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, int MX, int MY) { Image1MouseDown(S, B, Sh, MX, MY); };
    Icon->OnMouseMove = [this](TObject* S, TShiftState Sh, int MX, int MY) { Image1MouseMove(S, Sh, MX, MY); };

    std::unique_ptr<TLabel> Label(new TLabel(Form1));
    Label->SetName(LabelName);
    Label->SetLeft(Icon->Left());
    Label->SetTop(Icon->Top() + Icon->Height());
    Label->SetCaption(Name);

    // Both appear together, complete.
    Icon->SetParent(Form1);
    Label->SetParent(Form1);
    Icon.release();
    Label.release();
}

void TForm1::Image1MouseDown(TObject* Sender, TMouseButton /*Button*/, TShiftState /*Shift*/, int X, int Y)
{
    // A second button pressed during a drag must not restart it.
    if (Dragging)
        return;
    auto* Icon = dynamic_cast<TControl*>(Sender);
    if (!Icon)
        return;

    DragPanel->Show();
    DownX = X;
    DownY = Y;
    DragPanel->SetLeft(Saturated(qint64(Icon->Left()) - FrameMargin));
    DragPanel->SetTop(Saturated(qint64(Icon->Top()) - FrameMargin));
    DragPanel->SetHeight(Saturated(qint64(Icon->Height()) + LabelRoom));
    DragPanel->SetWidth(Saturated(qint64(Icon->Width()) + 2 * FrameMargin));
    DragPanel->SetVisible(true);
    SetCapture(DragPanel->Handle());

    Icon->SetParent(DragPanel);
    Icon->SetLeft(FrameMargin);
    Icon->SetTop(FrameMargin);

    if (auto* Label = dynamic_cast<TControl*>(FindComponent(Icon->Name() + QStringLiteral("Label")))) {
        Label->SetParent(DragPanel);
        Label->SetLeft(FrameMargin);
        Label->SetTop(Saturated(qint64(Icon->Height()) + FrameMargin));
    }
    Dragging = true;
}

void TForm1::Image1MouseMove(TObject* /*Sender*/, TShiftState Shift, int X, int Y)
{
    // Only a drag moves the frame, so no stray move changes what Save writes.
    if (!Dragging || !Shift.Contains(ssLeft))
        return;
    // The frame stays inside the window, and so does the height of all it
    // carries, so a drop never leaves an icon or its name where no one can
    // reach it. A long name may run past the right edge: it starts where
    // its icon does, and limiting the frame by it would stop the icon short.
    qint64 Top = 0, Bottom = DragPanel->Height();
    for (int I = 0; I < DragPanel->ControlCount(); ++I) {
        const TControl* C = DragPanel->Controls(I);
        Top = std::min<qint64>(Top, C->Top());
        Bottom = std::max(Bottom, qint64(C->Top()) + C->Height());
    }
    DragPanel->SetLeft(Within(qint64(DragPanel->Left()) + X - DownX, 0, DragPanel->Width(), ClientWidth()));
    DragPanel->SetTop(Within(qint64(DragPanel->Top()) + Y - DownY, Top, Bottom, ClientHeight()));
}

void TForm1::Image1MouseUp(TObject* Sender, TMouseButton /*Button*/, TShiftState Shift, int /*X*/, int /*Y*/)
{
    // The drag goes on while any button is still held: releasing a second
    // button pressed during it must not drop the icon under the first.
    if (!Dragging || Shift.Contains(ssLeft) || Shift.Contains(ssRight) || Shift.Contains(ssMiddle))
        return;
    Dragging = false;
    ReleaseCapture();
    DragPanel->SetVisible(false);

    auto* Icon = dynamic_cast<TControl*>(Sender);
    if (!Icon)
        return;
    // The icon stays where it was seen inside the frame: a click moves nothing.
    const int DropLeft = Saturated(qint64(DragPanel->Left()) + FrameMargin);
    const int DropTop = Saturated(qint64(DragPanel->Top()) + FrameMargin);
    Icon->SetLeft(DropLeft);
    Icon->SetTop(DropTop);
    Icon->SetParent(this);

    if (auto* Label = dynamic_cast<TControl*>(FindComponent(Icon->Name() + QStringLiteral("Label")))) {
        Label->SetParent(this);
        Label->SetLeft(DropLeft);
        Label->SetTop(Saturated(qint64(DropTop) + Icon->Height()));
    }
}

void TForm1::Button2Click(TObject* /*Sender*/)
{
    // Delete is in the window's design, bound to this handler, and does
    // nothing: removing a computer is not part of the program.
}

void TForm1::Button4Click(TObject* /*Sender*/)
{
    std::unique_ptr<TIniFile> Ini(new TIniFile(SettingsFileName()));
    Ini->WriteInteger(SettingsSection, KeyLeft, DragPanel->Left());
    Ini->WriteInteger(SettingsSection, KeyTop, DragPanel->Top());
    Ini->WriteInteger(SettingsSection, KeyWidth, DragPanel->Width());
    Ini->WriteInteger(SettingsSection, KeyHeight, DragPanel->Height());
    // The true differences, even beyond the int range: nothing reads them
    // back, and a wrapped value would be wrong.
    Ini->WriteString(SettingsSection, KeyOffsetX, QString::number(qint64(OldLeft) - DragPanel->Left()));
    Ini->WriteString(SettingsSection, KeyOffsetY, QString::number(qint64(OldTop) - DragPanel->Top()));
    Ini->WriteInteger(SettingsSection, KeyOldLeft, OldLeft);
    Ini->WriteInteger(SettingsSection, KeyOldTop, OldTop);
    // One atomic replacement: the file holds all eight keys or its old self.
    Ini->UpdateFile();
}

void TForm1::Button5Click(TObject* /*Sender*/)
{
    std::unique_ptr<TIniFile> Ini(new TIniFile(SettingsFileName()));
    DragPanel->SetLeft(Ini->ReadInteger(SettingsSection, KeyLeft, 0));
    DragPanel->SetTop(Ini->ReadInteger(SettingsSection, KeyTop, 0));
    DragPanel->SetWidth(Ini->ReadInteger(SettingsSection, KeyWidth, 0));
    DragPanel->SetHeight(Ini->ReadInteger(SettingsSection, KeyHeight, 0));
}

void TForm1::Button6Click(TObject* /*Sender*/)
{
    Close();
}
