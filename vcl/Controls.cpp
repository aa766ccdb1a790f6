#include "vcl/Controls.h"

#include "vcl/ControlWidget.h"
#include "vcl/SysUtils.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace {

// The state of the window system's capture. It is global there too: one
// pointer, one press at a time.
struct TCaptureState
{
    TControl* Control = nullptr;  // what the current press went to
    TMouseButton Button = mbLeft;
    QPoint LastGlobal;
    QWidget* GrabWidget = nullptr;  // who holds the explicit grab
    // Buttons still held when their press was ended early: the program has
    // had its MouseUp, so their real release belongs to no one.
    Qt::MouseButtons Orphaned;
};

TCaptureState& CaptureState()
{
    static TCaptureState State;
    return State;
}

Qt::MouseButton QtButtonFrom(TMouseButton Button)
{
    switch (Button) {
    case mbLeft: return Qt::LeftButton;
    case mbRight: return Qt::RightButton;
    case mbMiddle: return Qt::MiddleButton;
    }
    return Qt::NoButton;
}

// Far beyond any screen, near enough to zero that Qt's rectangle arithmetic
// (right = left + width - 1) cannot overflow, whatever a settings file says.
constexpr int MaxCoordinate = 0xFFFFFF;

int ClampCoordinate(int Value, int Min)
{
    return std::clamp(Value, Min, MaxCoordinate);
}

bool ButtonFrom(Qt::MouseButton Qt, TMouseButton& Button)
{
    switch (Qt) {
    case Qt::LeftButton: Button = mbLeft; return true;
    case Qt::RightButton: Button = mbRight; return true;
    case Qt::MiddleButton: Button = mbMiddle; return true;
    default: return false;
    }
}

}  // namespace

TShiftState ShiftStateFrom(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons)
{
    TShiftState Shift;
    if (Modifiers & Qt::ShiftModifier) Shift << ssShift;
    if (Modifiers & Qt::AltModifier) Shift << ssAlt;
    if (Modifiers & Qt::ControlModifier) Shift << ssCtrl;
    if (Buttons & Qt::LeftButton) Shift << ssLeft;
    if (Buttons & Qt::RightButton) Shift << ssRight;
    if (Buttons & Qt::MiddleButton) Shift << ssMiddle;
    return Shift;
}

void SetCapture(QWidget* Handle)
{
    TCaptureState& State = CaptureState();
    if (State.GrabWidget == Handle)
        return;
    ReleaseCapture();
    if (!Handle)
        return;
    Handle->grabMouse();
    State.GrabWidget = Handle;
}

void ReleaseCapture()
{
    TCaptureState& State = CaptureState();
    if (State.GrabWidget && QWidget::mouseGrabber() == State.GrabWidget)
        State.GrabWidget->releaseMouse();
    State.GrabWidget = nullptr;
}

QWidget* GetCapture()
{
    return CaptureState().GrabWidget;
}

TControl* CaptureControl()
{
    return CaptureState().Control;
}

void CancelMouseCapture()
{
    TCaptureState& State = CaptureState();
    TControl* Target = State.Control;
    State.Control = nullptr;
    ReleaseCapture();
    State.Orphaned |= QGuiApplication::mouseButtons();
    if (!Target)
        return;
    State.Orphaned |= QtButtonFrom(State.Button);
    const QPoint Pos = Target->ScreenToClient(State.LastGlobal);
    Target->MouseUp(State.Button, ShiftStateFrom(QApplication::keyboardModifiers(), Qt::NoButton), Pos.x(), Pos.y());
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner)
{
}

TControl::~TControl()
{
    if (CaptureState().Control == this)
        CaptureState().Control = nullptr;
    if (FParent)
        SetParent(nullptr);
}

void TControl::SetParent(TWinControl* AParent)
{
    if (AParent == FParent)
        return;
    for (TWinControl* P = AParent; P; P = P->Parent()) {
        if (P == this)
            throw EComponentError(QStringLiteral("A control cannot be its own parent"));
    }
    TWinControl* Old = FParent;
    if (Old)
        Old->RemoveControl(this);
    FParent = AParent;
    if (AParent)
        AParent->InsertControl(this);
    ParentChanged(Old);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Sizes below zero make no sense on screen.
    ALeft = ClampCoordinate(ALeft, -MaxCoordinate);
    ATop = ClampCoordinate(ATop, -MaxCoordinate);
    AWidth = ClampCoordinate(AWidth, 0);
    AHeight = ClampCoordinate(AHeight, 0);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    const QRect Old = BoundsRect();
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    BoundsChanged(Old);
}

void TControl::SetVisible(bool Value)
{
    if (Value == FVisible)
        return;
    FVisible = Value;
    VisibleChanged();
}

void TControl::SetCaption(const QString& Value)
{
    if (Value == FCaption)
        return;
    FCaption = Value;
    CaptionChanged();
}

void TControl::SetShowHint(bool Value)
{
    FShowHint = Value;
    FParentShowHint = false;
}

QFont TControl::Font() const
{
    return FParent ? FParent->Font() : QApplication::font();
}

QPoint TControl::ScreenToClient(const QPoint& Global) const
{
    const QPoint Origin = FParent ? FParent->ScreenToClient(Global) : Global;
    return Origin - QPoint(FLeft, FTop);
}

QPoint TControl::ClientToScreen(const QPoint& Local) const
{
    const QPoint InParent = Local + QPoint(FLeft, FTop);
    return FParent ? FParent->ClientToScreen(InParent) : InParent;
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        CallHandler(this, [&] { OnMouseDown(this, Button, Shift, X, Y); });
}

void TControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove)
        CallHandler(this, [&] { OnMouseMove(this, Shift, X, Y); });
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp)
        CallHandler(this, [&] { OnMouseUp(this, Button, Shift, X, Y); });
}

void TControl::Click()
{
    if (OnClick)
        CallHandler(this, [&] { OnClick(this); });
}

void TControl::Paint(QPainter&) {}

void TControl::Invalidate()
{
    if (FParent && FVisible && FParent->Handle())
        FParent->Handle()->update(BoundsRect());
}

void TControl::BoundsChanged(const QRect& Old)
{
    if (FParent && FVisible && FParent->Handle()) {
        FParent->Handle()->update(Old);
        FParent->Handle()->update(BoundsRect());
    }
}

void TControl::VisibleChanged()
{
    if (FParent && FParent->Handle())
        FParent->Handle()->update(BoundsRect());
}

void TControl::ParentChanged(TWinControl* Old)
{
    if (Old && FVisible && Old->Handle())
        Old->Handle()->update(BoundsRect());
    Invalidate();
}

void TControl::CaptionChanged()
{
    Invalidate();
}

void TControl::ParentFontChanged()
{
    Invalidate();
}

// ------------------------------------------------------------- TWinControl

TControlWidget::TControlWidget(TWinControl* Control, Qt::WindowFlags Flags)
    : QWidget(nullptr, Flags)
    , FControl(Control)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

bool TControlWidget::event(QEvent* Event)
{
    if (FControl && FControl->WidgetEvent(Event))
        return true;
    return QWidget::event(Event);
}

TWinControl::TWinControl(TComponent* AOwner)
    : TControl(AOwner)
{
}

TWinControl::~TWinControl()
{
    // Children are only shown here: detach them and leave their lifetime to
    // their owner. Qt would otherwise delete child widgets with ours.
    while (!FControls.empty())
        FControls.back()->SetParent(nullptr);
    if (FParent)
        SetParent(nullptr);
    if (FHandle) {
        if (CaptureState().GrabWidget == FHandle)
            ReleaseCapture();
        QWidget* Widget = FHandle;
        FHandle = nullptr;
        delete Widget;
    }
}

void TWinControl::SetHandle(QWidget* Widget)
{
    FHandle = Widget;
    UpdateWidgetGeometry();
    UpdateWidgetVisibility();
}

TControl* TWinControl::Controls(int Index) const
{
    if (Index < 0 || Index >= ControlCount())
        throw EComponentError(QStringLiteral("Control index out of bounds (%1)").arg(Index));
    return FControls[size_t(Index)];
}

TControl* TWinControl::GraphicControlAt(const QPoint& Pos) const
{
    for (auto It = FControls.rbegin(); It != FControls.rend(); ++It) {
        TControl* C = *It;
        if (!C->Windowed() && C->Visible() && C->BoundsRect().contains(Pos))
            return C;
    }
    return nullptr;
}

void TWinControl::InsertControl(TControl* AControl)
{
    FControls.push_back(AControl);
    if (AControl->Windowed()) {
        auto* Win = static_cast<TWinControl*>(AControl);
        if (Win->FTabOrder < 0) {
            int Count = 0;
            for (TControl* C : FControls)
                if (C != AControl && C->Windowed())
                    ++Count;
            Win->FTabOrder = Count;
        }
    }
}

void TWinControl::RemoveControl(TControl* AControl)
{
    auto It = std::find(FControls.rbegin(), FControls.rend(), AControl);
    if (It != FControls.rend())
        FControls.erase(std::next(It).base());
}

void TWinControl::SetTabOrder(int Value)
{
    FTabOrder = Value;
    if (FParent)
        FParent->UpdateTabOrder();
}

void TWinControl::UpdateTabOrder()
{
    std::vector<TWinControl*> Wins;
    for (TControl* C : FControls)
        if (C->Windowed())
            Wins.push_back(static_cast<TWinControl*>(C));
    std::stable_sort(Wins.begin(), Wins.end(),
                     [](TWinControl* A, TWinControl* B) { return A->FTabOrder < B->FTabOrder; });
    for (size_t I = 1; I < Wins.size(); ++I)
        if (Wins[I - 1]->FHandle && Wins[I]->FHandle)
            QWidget::setTabOrder(Wins[I - 1]->FHandle, Wins[I]->FHandle);
}

void TWinControl::SetColor(TColor Value)
{
    FColor = Value;
    if (FHandle)
        FHandle->update();
}

QFont TWinControl::Font() const
{
    return FHandle ? FHandle->font() : TControl::Font();
}

void TWinControl::SetFont(const QFont& Value)
{
    if (FHandle)
        FHandle->setFont(Value);
}

QPoint TWinControl::ScreenToClient(const QPoint& Global) const
{
    return FHandle ? FHandle->mapFromGlobal(Global) : TControl::ScreenToClient(Global);
}

QPoint TWinControl::ClientToScreen(const QPoint& Local) const
{
    return FHandle ? FHandle->mapToGlobal(Local) : TControl::ClientToScreen(Local);
}

void TWinControl::BoundsChanged(const QRect&)
{
    UpdateWidgetGeometry();
}

void TWinControl::VisibleChanged()
{
    UpdateWidgetVisibility();
}

void TWinControl::ParentChanged(TWinControl*)
{
    if (!FHandle)
        return;
    // Qt hides a widget it reparents; show it again if it should be seen.
    FHandle->setParent(Parent() ? Parent()->Handle() : nullptr, FHandle->windowFlags() & ~Qt::Window);
    UpdateWidgetGeometry();
    UpdateWidgetVisibility();
    if (Parent())
        Parent()->UpdateTabOrder();
}

void TWinControl::UpdateWidgetGeometry()
{
    if (FHandle)
        FHandle->setGeometry(Left(), Top(), Width(), Height());
}

void TWinControl::UpdateWidgetVisibility()
{
    // A child without a parent would pop up as a window of its own.
    if (FHandle)
        FHandle->setVisible(Visible() && Parent());
}

void TWinControl::PaintWindow(QPainter& Canvas, const QRect& Dirty)
{
    Canvas.fillRect(Dirty, ColorToQColor(FColor));
}

bool TWinControl::WidgetEvent(QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::Paint: {
        const QRect Dirty = static_cast<QPaintEvent*>(Event)->rect();
        QPainter Canvas(FHandle);
        PaintWindow(Canvas, Dirty);
        for (TControl* C : FControls) {
            if (C->Windowed() || !C->Visible())
                continue;
            const QRect R = C->BoundsRect();
            if (!R.intersects(Dirty))
                continue;
            Canvas.save();
            Canvas.translate(R.topLeft());
            Canvas.setClipRect(QRect(QPoint(0, 0), R.size()), Qt::IntersectClip);
            C->Paint(Canvas);
            Canvas.restore();
        }
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        RouteMouse(static_cast<QMouseEvent*>(Event));
        return true;
    case QEvent::FontChange:
        // Graphic children draw with this font; Qt only tells widgets.
        for (TControl* C : FControls)
            if (!C->Windowed())
                C->ParentFontChanged();
        return false;
    default:
        return false;
    }
}

void TWinControl::RouteMouse(QMouseEvent* Event)
{
    TCaptureState& State = CaptureState();
    const QPoint Global = Event->globalPosition().toPoint();
    State.LastGlobal = Global;
    auto ControlUnderPointer = [&]() -> TControl* {
        const QPoint Local = ScreenToClient(Global);
        TControl* Hit = GraphicControlAt(Local);
        return Hit ? Hit : this;
    };
    const TShiftState Shift = ShiftStateFrom(Event->modifiers(), Event->buttons());

    switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        State.Orphaned &= ~Event->button();
        TMouseButton Button;
        if (!ButtonFrom(Event->button(), Button))
            return;
        TControl* Target = State.Control;
        if (!Target) {
            Target = ControlUnderPointer();
            State.Control = Target;
            State.Button = Button;
        }
        TShiftState DownShift = Shift;
        if (Event->type() == QEvent::MouseButtonDblClick)
            DownShift << ssDouble;
        const QPoint Pos = Target->ScreenToClient(Global);
        Target->MouseDown(Button, DownShift, Pos.x(), Pos.y());
        return;
    }
    case QEvent::MouseMove: {
        TControl* Target = State.Control ? State.Control : ControlUnderPointer();
        const QPoint Pos = Target->ScreenToClient(Global);
        Target->MouseMove(Shift, Pos.x(), Pos.y());
        return;
    }
    case QEvent::MouseButtonRelease: {
        TControl* Target = State.Control ? State.Control : ControlUnderPointer();
        // Whichever button comes up last ends the press and its capture,
        // even one the layer does not report, or the capture would stay.
        if (Event->buttons() == Qt::NoButton && State.Control) {
            State.Control = nullptr;
            ReleaseCapture();
        }
        const bool Orphan = State.Orphaned & Event->button();
        State.Orphaned &= ~Event->button();
        TMouseButton Button;
        if (Orphan || !ButtonFrom(Event->button(), Button))
            return;
        const QPoint Pos = Target->ScreenToClient(Global);
        Target->MouseUp(Button, Shift, Pos.x(), Pos.y());
        return;
    }
    default:
        return;
    }
}
