/*
 * Tracks one mouse press for the whole program: the control it went to, the button that began it,
 * the last pointer position and an explicit widget grab. RouteMouse sends each Qt mouse event
 * either to the control holding the press or to the control under the pointer, and ends the press
 * when the last button comes up. CancelMouseCapture ends a press early with a MouseUp of its own
 * and marks still-held buttons as orphaned, so their real releases are dropped.
 * ForgetCaptureControl clears the target before a control goes away.
 */
#include "vcl/MouseCapture.h"

#include "vcl/Controls.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>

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

// A function-local static gives one shared state, built on first use.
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

// Returns false for any other button, such as back or forward, and RouteMouse then sends no down
// or up for it.
bool ButtonFrom(Qt::MouseButton QtButton, TMouseButton& Button)
{
    switch (QtButton) {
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
    // Asking again for the current holder does nothing; a different widget first drops the old
    // grab, and nullptr only releases.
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
    // Release only while Qt still names this widget as grabber, so a grab taken since by another
    // widget is left alone.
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
    // Cleared before the MouseUp below, so a handler that reads CaptureControl already sees no
    // press in progress.
    State.Control = nullptr;
    ReleaseCapture();
    // Buttons physically down now, even with no target, will have their real releases swallowed.
    State.Orphaned |= QGuiApplication::mouseButtons();
    if (!Target)
        return;
    State.Orphaned |= QtButtonFrom(State.Button);
    const QPoint Pos = Target->ScreenToClient(State.LastGlobal);
    // The press is over, so the shift state carries no buttons; the position is the last global
    // one seen, mapped to the target.
    Target->MouseUp(State.Button, ShiftStateFrom(QApplication::keyboardModifiers(), Qt::NoButton), Pos.x(), Pos.y());
}

void ForgetCaptureControl(const TControl* AControl)
{
    if (CaptureState().Control == AControl)
        CaptureState().Control = nullptr;
}

// ------------------------------------------------------------ mouse routing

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
        // A new press of an orphaned button makes its next release a real one again.
        State.Orphaned &= ~Event->button();
        TMouseButton Button;
        if (!ButtonFrom(Event->button(), Button))
            return;
        // A second button pressed during a press goes to the same target, and State.Button keeps
        // the first.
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
        // During a press, moves reach its target even when the pointer is outside it.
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
        // Checked after the press is ended, so an orphaned last release still clears the capture.
        // Example: left is pressed on A, CancelMouseCapture sends A MouseUp(left) and orphans
        // left, and the real left release then reaches nobody.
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
