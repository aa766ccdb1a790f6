/*
 * Keeps a tree of controls in which a windowed control owns the Qt widget it is handed and paints
 * and hit-tests its windowless (graphic) children itself. Property setters on TControl store the
 * value, then call a virtual hook (BoundsChanged, VisibleChanged, ParentChanged, CaptionChanged).
 * The hook either asks the parent's widget to repaint the affected area or, for windowed controls,
 * moves or shows their own widget. TWinControl keeps its children in a vector sorted by a rising
 * z-order number and indexes graphic children by area in a TGraphicIndex, which painting and
 * hit-testing ask for nearby candidates. The widget forwards every event to WidgetEvent, which
 * paints the window and then the graphic children bottom to top, and routes mouse input.
 */
#include "vcl/Controls.h"

#include "vcl/Accessible.h"
#include "vcl/ControlWidget.h"
#include "vcl/GraphicIndex.h"
#include "vcl/MouseCapture.h"
#include "vcl/SysUtils.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <limits>

// Clamps a position to what is handed to Qt: -20000000 becomes -MaxCoordinate (-16777215), while
// 500 stays 500.
int DrawnCoordinate(int Value)
{
    return std::clamp(Value, -MaxCoordinate, MaxCoordinate);
}

// Clamps a size the same way but with 0 as floor, so a negative width such as -5 draws as empty.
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
    // The control is dropped from the capture bookkeeping first, so no later input is routed to
    // it; leaving the parent then removes it from the parent's list and graphic index.
    ForgetCaptureControl(this);
    if (FParent)
        SetParent(nullptr);
    AccessibleDestroyed(this);
}

void TControl::SetParent(TWinControl* AParent)
{
    // The same parent again does nothing: no accessibility calls and no repaint.
    if (AParent == FParent)
        return;
    // Walks up from the new parent; meeting this control would make a cycle, and the throw comes
    // before any state changes. A null AParent skips the walk.
    for (TWinControl* P = AParent; P; P = P->Parent()) {
        if (P == this)
            throw EComponentError(QStringLiteral("A control cannot be its own parent"));
    }
    AccessibleLeaving(this);
    // Old is kept so ParentChanged can repaint the area this control leaves on the old parent.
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
    // The test is on the stored values, not the clamped ones, so a move from 20000000 to 20000001
    // still runs the hooks although the drawn rectangle stays the same.
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    // The drawn rectangle before the change: the index moves the control out of it, and
    // BoundsChanged repaints the area it covered.
    const QRect Old = BoundsRect();
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    // FIndexed is true only while the control sits in a parent's graphic index, so FParent is
    // non-null here.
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
    // The field is set before VisibleChanged, so the hook sees the new state; TWinControl's
    // override shows or hides its widget from it.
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
    // Setting ShowHint explicitly stops following the parent: ParentShowHint turns false even when
    // the value is unchanged.
    FShowHint = Value;
    FParentShowHint = false;
}

QFont TControl::Font() const
{
    // A graphic control has no widget, so it reports its parent's font; with no parent it falls
    // back to the application font.
    return FParent ? FParent->Font() : QApplication::font();
}

QPoint TControl::ScreenToClient(const QPoint& Global) const
{
    // Recurses up the parent chain: the parent maps the point into its client area, then this
    // control's drawn top-left is subtracted. A point the parent maps to (50, 40) becomes (40, 30)
    // for a control at (10, 10).
    const QPoint Origin = FParent ? FParent->ScreenToClient(Global) : Global;
    return Origin - BoundsRect().topLeft();
}

QPoint TControl::ClientToScreen(const QPoint& Local) const
{
    // The inverse: the drawn top-left is added first, then the parent maps the point on.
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

// Empty by default, so a graphic control that does not override it draws nothing over the parent's
// background.
void TControl::Paint(QPainter&) {}

void TControl::Invalidate()
{
    // Nothing is queued while the control is hidden, has no parent, or its parent has no widget
    // yet; the repaint covers only the control's drawn rectangle.
    if (FParent && FVisible && FParent->Handle())
        FParent->Handle()->update(BoundsRect());
}

void TControl::BoundsChanged(const QRect& Old)
{
    // Both rectangles are repainted: the old one so the parent shows again where the control was,
    // the new one to draw it where it is.
    if (FParent && FVisible && FParent->Handle()) {
        FParent->Handle()->update(Old);
        FParent->Handle()->update(BoundsRect());
    }
}

void TControl::VisibleChanged()
{
    // No FVisible test: on hide the area must be repainted to erase the control, on show to draw
    // it.
    if (FParent && FParent->Handle())
        FParent->Handle()->update(BoundsRect());
}

void TControl::ParentChanged(TWinControl* Old)
{
    // The old parent repaints where the control used to be; Invalidate then draws it on the new
    // parent, whose list already holds it.
    if (Old && FVisible && Old->Handle())
        Old->Handle()->update(BoundsRect());
    Invalidate();
}

void TControl::CaptionChanged()
{
    // A caption drawn by a graphic control appears in its parent's widget, so repainting the
    // control's area is enough.
    Invalidate();
}

void TControl::ParentFontChanged()
{
    // A graphic control draws with its parent's font, so a font change there repaints the
    // control's area.
    Invalidate();
}

// ------------------------------------------------------------- TWinControl

TControlWidget::TControlWidget(TWinControl* Control, Qt::WindowFlags Flags)
    : QWidget(nullptr, Flags)
    , FControl(Control)
{
    // Qt does not erase the background before a paint; PaintWindow fills every dirty rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse tracking delivers moves with no button held, so controls see the pointer hover.
    setMouseTracking(true);
    InstallControlAccessibility();
}

bool TControlWidget::event(QEvent* Event)
{
    // With a null control every event takes Qt's default handling.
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
        // A capture held by this widget is released first, so the capture does not name a widget
        // about to be deleted.
        if (GetCapture() == FHandle)
            ReleaseCapture();
        // Handle() is null before the delete runs, so code reached during the widget's deletion
        // finds no handle to use.
        QWidget* Widget = FHandle;
        FHandle = nullptr;
        delete Widget;
    }
}

void TWinControl::SetHandle(QWidget* Widget)
{
    // Geometry and visibility set before the widget existed are applied to it at once.
    FHandle = Widget;
    UpdateWidgetGeometry();
    UpdateWidgetVisibility();
}

TControl* TWinControl::Controls(int Index) const
{
    // An index outside 0..ControlCount()-1 throws rather than reading past the vector.
    if (Index < 0 || Index >= ControlCount())
        throw EComponentError(QStringLiteral("Control index out of bounds (%1)").arg(Index));
    return FControls[size_t(Index)];
}

TControl* TWinControl::GraphicControlAt(const QPoint& Pos) const
{
    // Candidates come from a one-pixel rectangle at Pos and are scanned from the top of the
    // z-order down. Since they only may meet Pos, each is tested for visibility and real
    // containment; the first that passes wins.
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
    // No graphic child was ever inserted, so there is no index and nothing to find.
    if (!FGraphics)
        return Near;
    // Past a quarter as many cells as children, one pass over them all is
    // the cheaper way.
    if (!FGraphics->Collect(Rect, qint64(FControls.size() / 4) + 16, Near)) {
        // The cell budget is a quarter of the child count plus 16, e.g. 41 for 100 children. When
        // Collect returns false, what it gathered is discarded and every indexed child is taken in
        // list order, which is already bottom to top.
        Near.clear();
        for (TControl* C : FControls)
            if (C->FIndexed)
                Near.push_back(C);
        return Near;
    }
    // A child may be reported more than once; sorting by its z-order, unique within a parent, puts
    // copies side by side so unique removes them and leaves the list bottom to top.
    std::sort(Near.begin(), Near.end(), [](const TControl* A, const TControl* B) { return A->FZOrder < B->FZOrder; });
    Near.erase(std::unique(Near.begin(), Near.end()), Near.end());
    return Near;
}

void TWinControl::GraphicBoundsChanged(TControl* AControl, const QRect& Old)
{
    // The index moves the control's entry from its old rectangle to its new one.
    FGraphics->Move(AControl, Old, AControl->BoundsRect());
}

void TWinControl::InsertControl(TControl* AControl)
{
    // Z-order numbers only grow. When the next one would be the largest quint32, the children are
    // renumbered 0, 1, 2, … and the newcomer gets the count, e.g. 3 with three children.
    if (FNextZOrder == std::numeric_limits<quint32>::max()) {
        // Renumbered in place, the order stays as it was.
        FNextZOrder = 0;
        for (TControl* C : FControls)
            C->FZOrder = FNextZOrder++;
    }
    AControl->FZOrder = FNextZOrder++;
    // Appending with the largest number keeps FControls sorted by FZOrder, which RemoveControl's
    // binary search relies on.
    FControls.push_back(AControl);
    // Graphic children go into the area index, created on first use; windowed ones position their
    // own widgets and need no index.
    if (!AControl->Windowed()) {
        if (!FGraphics)
            FGraphics = std::make_unique<TGraphicIndex>();
        FGraphics->Add(AControl, AControl->BoundsRect());
        AControl->FIndexed = true;
    } else {
        auto* Win = static_cast<TWinControl*>(AControl);
        // A windowed child still at -1 is placed after the windowed siblings already present: with
        // two of them it gets 2.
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
    // Binary search by z-order, valid because FControls stays sorted; a control not found leaves
    // the list untouched.
    const auto It = std::lower_bound(FControls.begin(), FControls.end(), AControl->FZOrder,
                                     [](const TControl* C, quint32 Z) { return C->FZOrder < Z; });
    if (It != FControls.end() && *It == AControl)
        FControls.erase(It);
    // The drawn rectangle is still the one the index holds, because SetBounds moves indexed
    // controls in step.
    if (AControl->FIndexed) {
        FGraphics->Remove(AControl, AControl->BoundsRect());
        AControl->FIndexed = false;
    }
}

void TWinControl::SetTabOrder(int Value)
{
    // The parent rebuilds the focus chain of its windowed children; without a parent the value is
    // only stored, and ParentChanged applies it later.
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
    // A stable sort, so children with equal tab orders keep their z-order among themselves.
    std::stable_sort(Wins.begin(), Wins.end(),
                     [](TWinControl* A, TWinControl* B) { return A->FTabOrder < B->FTabOrder; });
    // Each neighbouring pair is chained in Qt's focus order; a pair where either child has no
    // widget is skipped.
    for (size_t I = 1; I < Wins.size(); ++I)
        if (Wins[I - 1]->FHandle && Wins[I]->FHandle)
            QWidget::setTabOrder(Wins[I - 1]->FHandle, Wins[I]->FHandle);
}

void TWinControl::SetColor(TColor Value)
{
    FColor = Value;
    // The colour is the widget's own background, so the whole widget is repainted.
    if (FHandle)
        FHandle->update();
}

QFont TWinControl::Font() const
{
    // A windowed control carries its font on its widget; without one it falls back like a graphic
    // control.
    return FHandle ? FHandle->font() : TControl::Font();
}

void TWinControl::SetFont(const QFont& Value)
{
    if (FHandle)
        FHandle->setFont(Value);
}

QPoint TWinControl::ScreenToClient(const QPoint& Global) const
{
    // With a widget Qt maps the point directly; without one the control's position on its parent
    // is used.
    return FHandle ? FHandle->mapFromGlobal(Global) : TControl::ScreenToClient(Global);
}

QPoint TWinControl::ClientToScreen(const QPoint& Local) const
{
    return FHandle ? FHandle->mapToGlobal(Local) : TControl::ClientToScreen(Local);
}

void TWinControl::BoundsChanged(const QRect&)
{
    // A windowed control moves its own widget instead of asking the parent to repaint, so Old is
    // not needed.
    UpdateWidgetGeometry();
}

void TWinControl::VisibleChanged()
{
    UpdateWidgetVisibility();
}

void TWinControl::ParentChanged(TWinControl*)
{
    // Without a widget nothing is reparented. Clearing Qt::Window makes the widget a child of the
    // new parent's widget; with no parent it becomes top-level and UpdateWidgetVisibility keeps it
    // hidden.
    if (!FHandle)
        return;
    // Qt hides a widget it reparents; show it again if it should be seen.
    FHandle->setParent(Parent() ? Parent()->Handle() : nullptr, FHandle->windowFlags() & ~Qt::Window);
    UpdateWidgetGeometry();
    UpdateWidgetVisibility();
    // The tab chain is rebuilt on the new parent only.
    if (Parent())
        Parent()->UpdateTabOrder();
}

void TWinControl::UpdateWidgetGeometry()
{
    // The widget takes the clamped drawn rectangle, so Qt gets coordinates within MaxCoordinate.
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
    // Only the dirty part is filled; with opaque painting this fill is the only background the
    // widget gets.
    Canvas.fillRect(Dirty, ColorToQColor(FColor));
}

bool TWinControl::WidgetEvent(QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::Paint: {
        // The window paints first, then the graphic children bottom to top over it, so later
        // children cover earlier ones.
        const QRect Dirty = static_cast<QPaintEvent*>(Event)->rect();
        QPainter Canvas(FHandle);
        PaintWindow(Canvas, Dirty);
        for (TControl* C : GraphicControlsNear(Dirty)) {
            if (!C->Visible())
                continue;
            const QRect R = C->BoundsRect();
            if (!R.intersects(Dirty))
                continue;
            // Each child draws in its own coordinates: the origin moves to its top-left, and the
            // clip, intersected with the dirty area, keeps it within its bounds. Save and restore
            // undo both before the next child.
            Canvas.save();
            Canvas.translate(R.topLeft());
            Canvas.setClipRect(QRect(QPoint(0, 0), R.size()), Qt::IntersectClip);
            C->Paint(Canvas);
            Canvas.restore();
        }
        // Consumed, so QWidget's own paint handling does not run.
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        // Consumed: RouteMouse decides which control gets the input, and Qt's handlers never see
        // these events.
        RouteMouse(static_cast<QMouseEvent*>(Event));
        return true;
    case QEvent::FontChange:
        // Graphic children draw with this font; Qt only tells widgets.
        for (TControl* C : FControls)
            if (!C->Windowed())
                C->ParentFontChanged();
        // Not consumed, so QWidget still handles the font change itself.
        return false;
    default:
        return false;
    }
}
