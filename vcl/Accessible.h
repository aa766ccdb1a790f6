#pragma once

class TControl;
class TControlWidget;
class QAccessibleInterface;

// Graphic controls have no widget for assistive technology to find: the
// widget of their parent presents each visible one as an accessible child
// of its own (a computer's icon by its name, a label by its text), and these
// calls keep a screen reader in step with them. While no assistive
// technology listens they allocate nothing and cost a flag test.

// Makes TControlWidget's accessible interface the one Qt uses; idempotent.
void InstallControlAccessibility();

// Around a change of a control's parent or visibility: Leaving before it,
// Entered after it.
void AccessibleLeaving(TControl* Control);
void AccessibleEntered(TControl* Control);
void AccessibleBoundsChanged(TControl* Control);
void AccessibleNameChanged(TControl* Control);
// The control is going away: its accessible object goes with it.
void AccessibleDestroyed(TControl* Control);

// The accessible object of a control: a graphic control's own, made on
// first use and kept in Qt's cache until the control goes; a windowed
// control's widget's.
QAccessibleInterface* AccessibleOf(TControl* Control);
