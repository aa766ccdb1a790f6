#include "vcl/Controls.h"

#include "vcl/Accessible.h"
#include "vcl/ControlWidget.h"
#include "vcl/SysUtils.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <unordered_map>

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

int DrawnCoordinate(int Value)
{
    return std::clamp(Value, -MaxCoordinate, MaxCoordinate);
}

int DrawnSize(int Value)
{
    return std::clamp(Value, 0, MaxCoordinate);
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
    AccessibleDestroyed(this);
}

void TControl::SetParent(TWinControl* AParent)
{
    if (AParent == FParent)
        return;
    for (TWinControl* P = AParent; P; P = P->Parent()) {
        if (P == this)
            throw EComponentError(QStringLiteral("A control cannot be its own parent"));
    }
    AccessibleLeaving(this);
    TWinControl* Old = FParent;
    if (Old)
        Old->RemoveControl(this);
    FParent = AParent;
    if (AParent)
        AParent->InsertControl(this);
    ParentChanged(Old);
    AccessibleEntered(this);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    const QRect Old = BoundsRect();
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    if (FIndexed)
        FParent->GraphicBoundsChanged(this, Old);
    BoundsChanged(Old);
    AccessibleBoundsChanged(this);
}

QRect TControl::BoundsRect() const
{
    return QRect(DrawnCoordinate(FLeft), DrawnCoordinate(FTop), DrawnSize(FWidth), DrawnSize(FHeight));
}

void TControl::SetVisible(bool Value)
{
    if (Value == FVisible)
        return;
    AccessibleLeaving(this);
    FVisible = Value;
    VisibleChanged();
    AccessibleEntered(this);
}

void TControl::SetCaption(const QString& Value)
{
    if (Value == FCaption)
        return;
    FCaption = Value;
    CaptionChanged();
    AccessibleNameChanged(this);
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
    return Origin - BoundsRect().topLeft();
}

QPoint TControl::ClientToScreen(const QPoint& Local) const
{
    const QPoint InParent = Local + BoundsRect().topLeft();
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

// ------------------------------------------------------------ graphic index

// A uniform grid over a parent's client area: each cell lists the graphic
// children whose bounds touch it. Controls spanning many cells are kept
// apart and met by every query, so no control costs more than a few cells.
class TWinControl::TGraphicIndex
{
public:
    void Add(TControl* C, const QRect& R)
    {
        const TSpan S = SpanOf(R);
        if (S.Large())
            FLarge.push_back(C);
        else
            for (int Y = S.Y0; Y <= S.Y1; ++Y)
                for (int X = S.X0; X <= S.X1; ++X)
                    FCells[Key(X, Y)].push_back(C);
    }

    void Remove(TControl* C, const QRect& R)
    {
        const TSpan S = SpanOf(R);
        if (S.Large()) {
            Unlist(FLarge, C);
            return;
        }
        for (int Y = S.Y0; Y <= S.Y1; ++Y) {
            for (int X = S.X0; X <= S.X1; ++X) {
                const auto Cell = FCells.find(Key(X, Y));
                if (Cell == FCells.end())
                    continue;
                Unlist(Cell->second, C);
                if (Cell->second.empty())
                    FCells.erase(Cell);
            }
        }
    }

    void Move(TControl* C, const QRect& Old, const QRect& New)
    {
        if (SpanOf(Old) == SpanOf(New))
            return;
        Remove(C, Old);
        Add(C, New);
    }

    // Appends, unordered and perhaps repeated, the controls that may meet R;
    // false when R spans more than Limit cells.
    bool Collect(const QRect& R, qint64 Limit, std::vector<TControl*>& Out) const
    {
        const TSpan S = SpanOf(R);
        if (S.Count() > Limit)
            return false;
        for (int Y = S.Y0; Y <= S.Y1; ++Y) {
            for (int X = S.X0; X <= S.X1; ++X) {
                const auto Cell = FCells.find(Key(X, Y));
                if (Cell != FCells.end())
                    Out.insert(Out.end(), Cell->second.begin(), Cell->second.end());
            }
        }
        Out.insert(Out.end(), FLarge.begin(), FLarge.end());
        return true;
    }

private:
    static constexpr int CellShift = 7;  // cells of 128 x 128 pixels
    static constexpr qint64 MaxCells = 16;

    struct TSpan
    {
        int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
        bool Empty() const { return X1 < X0; }
        qint64 Count() const { return Empty() ? 0 : qint64(X1 - X0 + 1) * (Y1 - Y0 + 1); }
        bool Large() const { return Count() > MaxCells; }
        bool operator==(const TSpan& O) const
        {
            // Every large span lives in the list apart, whatever its cells.
            return (Large() && O.Large()) || (X0 == O.X0 && Y0 == O.Y0 && X1 == O.X1 && Y1 == O.Y1);
        }
    };

    // Rounds towards minus infinity without relying on shifting negatives.
    static int CellOf(int V) { return V >= 0 ? V >> CellShift : -((-(V + 1)) >> CellShift) - 1; }

    static TSpan SpanOf(const QRect& R)
    {
        if (R.isEmpty())
            return {};
        return {CellOf(R.left()), CellOf(R.top()), CellOf(R.right()), CellOf(R.bottom())};
    }

    static quint64 Key(int X, int Y) { return (quint64(quint32(X)) << 32) | quint32(Y); }

    // Order within a list does not matter: queries sort by z-order.
    static void Unlist(std::vector<TControl*>& List, TControl* C)
    {
        const auto It = std::find(List.begin(), List.end(), C);
        if (It == List.end())
            return;
        *It = List.back();
        List.pop_back();
    }

    std::unordered_map<quint64, std::vector<TControl*>> FCells;
    std::vector<TControl*> FLarge;
};

// ------------------------------------------------------------- TWinControl

TControlWidget::TControlWidget(TWinControl* Control, Qt::WindowFlags Flags)
    : QWidget(nullptr, Flags)
    , FControl(Control)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    InstallControlAccessibility();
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
    const std::vector<TControl*> Near = GraphicControlsNear(QRect(Pos, QSize(1, 1)));
    for (auto It = Near.rbegin(); It != Near.rend(); ++It) {
        TControl* C = *It;
        if (C->Visible() && C->BoundsRect().contains(Pos))
            return C;
    }
    return nullptr;
}

std::vector<TControl*> TWinControl::GraphicControlsNear(const QRect& Rect) const
{
    std::vector<TControl*> Near;
    if (!FGraphics)
        return Near;
    // Past a quarter as many cells as children, one pass over them all is
    // the cheaper way.
    if (!FGraphics->Collect(Rect, qint64(FControls.size() / 4) + 16, Near)) {
        Near.clear();
        for (TControl* C : FControls)
            if (C->FIndexed)
                Near.push_back(C);
        return Near;
    }
    std::sort(Near.begin(), Near.end(), [](const TControl* A, const TControl* B) { return A->FZOrder < B->FZOrder; });
    Near.erase(std::unique(Near.begin(), Near.end()), Near.end());
    return Near;
}

void TWinControl::GraphicBoundsChanged(TControl* AControl, const QRect& Old)
{
    FGraphics->Move(AControl, Old, AControl->BoundsRect());
}

void TWinControl::InsertControl(TControl* AControl)
{
    if (FNextZOrder == std::numeric_limits<quint32>::max()) {
        // Renumbered in place, the order stays as it was.
        FNextZOrder = 0;
        for (TControl* C : FControls)
            C->FZOrder = FNextZOrder++;
    }
    AControl->FZOrder = FNextZOrder++;
    FControls.push_back(AControl);
    if (!AControl->Windowed()) {
        if (!FGraphics)
            FGraphics = std::make_unique<TGraphicIndex>();
        FGraphics->Add(AControl, AControl->BoundsRect());
        AControl->FIndexed = true;
    } else {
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
    const auto It = std::lower_bound(FControls.begin(), FControls.end(), AControl->FZOrder,
                                     [](const TControl* C, quint32 Z) { return C->FZOrder < Z; });
    if (It != FControls.end() && *It == AControl)
        FControls.erase(It);
    if (AControl->FIndexed) {
        FGraphics->Remove(AControl, AControl->BoundsRect());
        AControl->FIndexed = false;
    }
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
        FHandle->setGeometry(BoundsRect());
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
        for (TControl* C : GraphicControlsNear(Dirty)) {
            if (!C->Visible())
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
