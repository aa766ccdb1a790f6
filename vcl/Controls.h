#pragma once

#include "vcl/Classes.h"
#include "vcl/Graphics.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <memory>
#include <vector>

class QWidget;
class QEvent;
class QMouseEvent;
class QPainter;
class TWinControl;
class TGraphicIndex;

// What the layer hands to Qt lies within these limits: coordinates within
// +-MaxCoordinate, sizes within 0..MaxCoordinate. That is far beyond any
// screen, yet near enough to zero that Qt's rectangle arithmetic
// (right = left + width - 1, sums of offsets) cannot overflow.
constexpr int MaxCoordinate = 0xFFFFFF;

int DrawnCoordinate(int Value);
int DrawnSize(int Value);

// A control shows on its parent, at Left and Top relative to the parent's
// client area. Every property change reaches the screen at once. The parent
// only shows a control; the owner frees it. Left, Top, Width and Height read
// back exactly what was set, whatever the range; the screen shows them
// clamped to MaxCoordinate, and a negative size as empty.
class TControl : public TComponent
{
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    void SetParent(TWinControl* AParent);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // The bounds as drawn, in the parent's client coordinates: clamped to
    // what Qt can draw. Painting, hit-testing and repaints use this.
    QRect BoundsRect() const;
    // The control's own area as drawn, at (0, 0).
    QRect ClientRect() const { return QRect(QPoint(0, 0), BoundsRect().size()); }

    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& Value);

    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool Value);
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool Value) { FParentShowHint = Value; }

    // The font the control draws with: its own for windowed controls, the
    // parent's for graphic ones.
    virtual QFont Font() const;

    virtual QPoint ScreenToClient(const QPoint& Global) const;
    virtual QPoint ClientToScreen(const QPoint& Local) const;

    // Windowed controls have a widget of their own; graphic controls are
    // painted by their parent and get their mouse input from it.
    virtual bool Windowed() const { return false; }

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnClick;

    // Input as the layer delivers it; each calls the bound handler, if any,
    // inside the application's exception boundary.
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void Click();

    // Graphic controls draw themselves at (0, 0) of Canvas, clipped to their
    // bounds.
    virtual void Paint(QPainter& Canvas);

    void Invalidate();

protected:
    virtual void BoundsChanged(const QRect& Old);
    virtual void VisibleChanged();
    virtual void ParentChanged(TWinControl* Old);
    virtual void CaptionChanged();
    // A graphic control's parent changed its font, which is the control's.
    virtual void ParentFontChanged();

private:
    friend class TWinControl;

    TWinControl* FParent = nullptr;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    bool FVisible = true;
    bool FShowHint = false;
    bool FParentShowHint = true;
    bool FIndexed = false;  // in the parent's index of graphic controls
    quint32 FZOrder = 0;    // rises with each insertion into the parent
    QString FCaption;
};

class TGraphicControl : public TControl
{
public:
    using TControl::TControl;
};

// A control with a Qt widget of its own (Handle). It paints its graphic
// children beneath its windowed ones and routes mouse input to whichever
// control the input belongs to.
class TWinControl : public TControl
{
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    bool Windowed() const override { return true; }
    QWidget* Handle() const { return FHandle; }

    int ControlCount() const { return int(FControls.size()); }
    TControl* Controls(int Index) const;
    // The topmost visible graphic child at Pos (client coordinates), or null.
    TControl* GraphicControlAt(const QPoint& Pos) const;

    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int Value);

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);

    QFont Font() const override;
    void SetFont(const QFont& Value);

    QPoint ScreenToClient(const QPoint& Global) const override;
    QPoint ClientToScreen(const QPoint& Local) const override;

    // Called by the widget for every event; true when the layer consumed it.
    virtual bool WidgetEvent(QEvent* Event);

protected:
    // Subclasses hand over the widget they show with; the control owns it.
    void SetHandle(QWidget* Widget);
    virtual void PaintWindow(QPainter& Canvas, const QRect& Dirty);

    void BoundsChanged(const QRect& Old) override;
    void VisibleChanged() override;
    void ParentChanged(TWinControl* Old) override;
    virtual void UpdateWidgetGeometry();
    virtual void UpdateWidgetVisibility();

private:
    friend class TControl;

    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);
    void GraphicBoundsChanged(TControl* AControl, const QRect& Old);
    // The graphic children that may meet Rect, bottom to top.
    std::vector<TControl*> GraphicControlsNear(const QRect& Rect) const;
    void RouteMouse(QMouseEvent* Event);
    void UpdateTabOrder();

    QWidget* FHandle = nullptr;
    std::vector<TControl*> FControls;  // in z-order, so sorted by FZOrder
    // Paint and hit-testing look only near the place in question: their
    // cost follows what is there, not how many children there are.
    std::unique_ptr<TGraphicIndex> FGraphics;
    quint32 FNextZOrder = 0;
    int FTabOrder = -1;
    TColor FColor = clBtnFace;
};

// The window system's mouse capture, as the program sees it: the widget that
// holds it receives all mouse input, which the layer passes on to the
// control that was pressed.
void SetCapture(QWidget* Handle);
void ReleaseCapture();
QWidget* GetCapture();

// The control that the last press went to, while any button is held.
TControl* CaptureControl();

// Ends a press whose release will never come (the window lost activation or
// was hidden, another program took the pointer): the pressed control gets
// its release at the pointer's last position.
void CancelMouseCapture();

TShiftState ShiftStateFrom(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);
