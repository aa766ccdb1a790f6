#include "Unit1.h"

#include "AddAnswers.h"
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
