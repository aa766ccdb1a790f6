/*
 * Presents the graphic controls of a windowed control, which have no widget of their own, to Qt
 * accessibility as extra children of their parent's widget. An installed factory wraps each
 * TControlWidget in TControlWidgetAccessible, which lists shown child widgets first and then the
 * parent's visible graphic controls. Each graphic control gets a TGraphicAccessible, registered in
 * Qt's cache on first request and kept in a map until AccessibleDestroyed deletes it. A generation
 * counter raised by AccessibleEntered tells each widget's cached list of graphic controls when to
 * rebuild, and the notify functions send Qt events only while accessibility is active and the
 * control is presented.
 */
#include "vcl/Accessible.h"

#include "vcl/ControlWidget.h"
#include "vcl/Controls.h"
#include "vcl/StdCtrls.h"

#include <QAccessibleWidget>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

// Rises whenever a graphic control may have joined or left a parent's
// visible children, so that each parent's accessible list of them is
// rebuilt only when asked for after a change.
quint64& TreeGeneration()
{
    // A function-local static exists from the first call, whatever the order of static
    // initialization.
    static quint64 Generation = 0;
    return Generation;
}

// The accessible objects made so far, in Qt's cache under these ids. Only
// controls that assistive technology has asked about have one.
std::unordered_map<const TControl*, QAccessible::Id>& AccessibleIds()
{
    static std::unordered_map<const TControl*, QAccessible::Id> Ids;
    return Ids;
}

TControlWidget* ParentWidget(const TControl* Control)
{
    if (!Control->Parent())
        return nullptr;
    // nullptr when the control has no parent or the parent's handle is no TControlWidget; then the
    // control has no accessible parent.
    return dynamic_cast<TControlWidget*>(Control->Parent()->Handle());
}

// Whether the control is one of its parent's accessible children now.
bool Presented(const TControl* Control)
{
    // Windowed controls are left out: their own widgets are reported through Qt's widget tree.
    return !Control->Windowed() && Control->Visible() && ParentWidget(Control);
}

void Notify(TControl* Control, QAccessible::Event Type)
{
    // AccessibleOf makes and registers the control's object if it has none, so the first
    // notification about a control allocates it.
    QAccessibleEvent Event(AccessibleOf(Control), Type);
    QAccessible::updateAccessibility(&Event);
}

class TGraphicAccessible : public QAccessibleInterface
{
public:
    // The role is fixed at construction: a TLabel or subclass is StaticText, anything else
    // Graphic.
    explicit TGraphicAccessible(TControl* Control)
        : FControl(Control)
        , FRole(dynamic_cast<TLabel*>(Control) ? QAccessible::StaticText : QAccessible::Graphic)
    {
    }

    bool isValid() const override { return true; }
    // No QObject backs a graphic control; its object ends only through AccessibleDestroyed.
    QObject* object() const override { return nullptr; }

    QWindow* window() const override
    {
        const QWidget* Widget = ParentWidget(FControl);
        // The top-level window holding the parent widget; null without a parent widget or when
        // that window has no native window yet.
        return Widget ? Widget->window()->windowHandle() : nullptr;
    }

    QAccessibleInterface* parent() const override
    {
        QWidget* Widget = ParentWidget(FControl);
        return Widget ? QAccessible::queryAccessibleInterface(Widget) : nullptr;
    }

    // A graphic control is a leaf: no children, no index, no hit.
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    // A computer is known by its name; a label says its text.
    QString text(QAccessible::Text Kind) const override
    {
        if (Kind != QAccessible::Name)
            return {};
        // Only the name is given; every other kind of text is empty.
        return FRole == QAccessible::StaticText ? FControl->Caption() : FControl->Name();
    }

    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        const QWidget* Widget = ParentWidget(FControl);
        if (!Widget)
            return {};
        // Left and Top are in the parent widget's coordinates; mapToGlobal turns them into the
        // screen coordinates Qt expects, keeping the control's size.
        return QRect(Widget->mapToGlobal(QPoint(FControl->Left(), FControl->Top())),
                     QSize(FControl->Width(), FControl->Height()));
    }

    QAccessible::Role role() const override { return FRole; }

    QAccessible::State state() const override
    {
        QAccessible::State State;
        const QWidget* Widget = ParentWidget(FControl);
        // Also invisible when the parent widget is missing or hidden, since then nothing of the
        // control is on screen.
        State.invisible = !FControl->Visible() || !Widget || !Widget->isVisible();
        State.readOnly = FRole == QAccessible::StaticText;
        return State;
    }

    // Lets indexOfChild match an interface back to its control.
    const TControl* Control() const { return FControl; }

private:
    TControl* FControl;
    QAccessible::Role FRole;
};

// A windowed control's widget, with the shown child widgets and then the
// visible graphic controls it paints as accessible children. Hidden child
// widgets (the drag frame between drags) are left out like hidden graphic
// controls: a screen reader meets what the screen shows.
class TControlWidgetAccessible : public QAccessibleWidget
{
public:
    // A top-level widget is a Window, any other a Pane.
    explicit TControlWidgetAccessible(TControlWidget* Widget)
        : QAccessibleWidget(Widget, Widget->isWindow() ? QAccessible::Window : QAccessible::Pane)
    {
    }

    int childCount() const override { return int(ShownWidgets().size() + Graphics().size()); }

    QAccessibleInterface* child(int Index) const override
    {
        if (Index < 0)
            return nullptr;
        const std::vector<QAccessibleInterface*> Widgets = ShownWidgets();
        if (size_t(Index) < Widgets.size())
            return Widgets[size_t(Index)];
        const std::vector<TControl*>& List = Graphics();
        const size_t At = size_t(Index) - Widgets.size();
        return At < List.size() ? AccessibleOf(List[At]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* Child) const override
    {
        const std::vector<QAccessibleInterface*> Widgets = ShownWidgets();
        // Anything not a TGraphicAccessible is searched among the shown widgets, so a hidden
        // widget's interface gets -1.
        const auto* Graphic = dynamic_cast<const TGraphicAccessible*>(Child);
        if (!Graphic) {
            const auto It = std::find(Widgets.begin(), Widgets.end(), Child);
            return It == Widgets.end() ? -1 : int(It - Widgets.begin());
        }
        const std::vector<TControl*>& List = Graphics();
        for (size_t I = 0; I < List.size(); ++I)
            if (List[I] == Graphic->Control())
                return int(Widgets.size() + I);
        return -1;
    }

    // Child widgets lie above the graphic controls, later ones above
    // earlier ones; among the graphic controls the parent knows the topmost.
    QAccessibleInterface* childAt(int X, int Y) const override
    {
        const std::vector<QAccessibleInterface*> Widgets = ShownWidgets();
        // Searched from the last widget back, the topmost first; X and Y are screen coordinates,
        // like each rect.
        for (auto It = Widgets.rbegin(); It != Widgets.rend(); ++It)
            if ((*It)->rect().contains(X, Y))
                return *It;
        const TWinControl* Control = static_cast<TControlWidget*>(widget())->Control();
        if (!Control)
            return nullptr;
        // The parent picks the topmost graphic control from the point mapped into this widget's
        // coordinates.
        TControl* Graphic = Control->GraphicControlAt(widget()->mapFromGlobal(QPoint(X, Y)));
        return Graphic ? AccessibleOf(Graphic) : nullptr;
    }

private:
    const std::vector<TControl*>& Graphics() const
    {
        // Rebuilt only when the counter has moved since the last build; FGeneration starts at the
        // largest value, so the first call always builds.
        if (FGeneration == TreeGeneration())
            return FGraphics;
        FGraphics.clear();
        if (const TWinControl* Control = static_cast<TControlWidget*>(widget())->Control())
            for (int I = 0; I < Control->ControlCount(); ++I) {
                TControl* C = Control->Controls(I);
                if (!C->Windowed() && C->Visible())
                    FGraphics.push_back(C);
            }
        FGeneration = TreeGeneration();
        return FGraphics;
    }

    std::vector<QAccessibleInterface*> ShownWidgets() const
    {
        std::vector<QAccessibleInterface*> Shown;
        // Not cached: Qt's own widget children are asked and filtered by their invisible state on
        // every call.
        for (int I = 0; I < QAccessibleWidget::childCount(); ++I) {
            QAccessibleInterface* Child = QAccessibleWidget::child(I);
            if (Child && !Child->state().invisible)
                Shown.push_back(Child);
        }
        return Shown;
    }

    // mutable because the cache is filled inside const queries.
    mutable std::vector<TControl*> FGraphics;
    mutable quint64 FGeneration = ~quint64(0);
};

QAccessibleInterface* ControlWidgetFactory(const QString&, QObject* Object)
{
    // Any other object gets nullptr, so Qt goes on to other factories or its default interfaces.
    if (auto* Widget = dynamic_cast<TControlWidget*>(Object))
        return new TControlWidgetAccessible(Widget);
    return nullptr;
}

}  // namespace

void InstallControlAccessibility()
{
    // The static's initializer runs once, even with several threads, so later calls do nothing.
    static const bool Installed = (QAccessible::installFactory(ControlWidgetFactory), true);
    (void)Installed;
}

QAccessibleInterface* AccessibleOf(TControl* Control)
{
    if (!Control)
        return nullptr;
    if (Control->Windowed())
        return QAccessible::queryAccessibleInterface(static_cast<TWinControl*>(Control)->Handle());
    auto& Ids = AccessibleIds();
    const auto Known = Ids.find(Control);
    // Reusing the registered id keeps one object per control, so events and queries all refer to
    // the same one.
    if (Known != Ids.end())
        return QAccessible::accessibleInterface(Known->second);
    auto* Interface = new TGraphicAccessible(Control);
    // Qt's cache owns the interface from here; the map keeps only its id, to find and delete it.
    Ids.emplace(Control, QAccessible::registerAccessibleInterface(Interface));
    return Interface;
}

void AccessibleLeaving(TControl* Control)
{
    if (!QAccessible::isActive() || !Presented(Control))
        return;
    // The object is kept: if the control comes back, AccessibleOf finds and reuses it.
    Notify(Control, QAccessible::ObjectHide);
    Notify(Control, QAccessible::ObjectDestroyed);
}

void AccessibleEntered(TControl* Control)
{
    // Raised before the activity test, so every cached list rebuilds after a change, including
    // changes made while nothing listened.
    ++TreeGeneration();
    if (!QAccessible::isActive() || !Presented(Control))
        return;
    Notify(Control, QAccessible::ObjectCreated);
    Notify(Control, QAccessible::ObjectShow);
}

void AccessibleBoundsChanged(TControl* Control)
{
    if (QAccessible::isActive() && Presented(Control))
        Notify(Control, QAccessible::LocationChanged);
}

void AccessibleNameChanged(TControl* Control)
{
    if (QAccessible::isActive() && Presented(Control))
        Notify(Control, QAccessible::NameChanged);
}

void AccessibleDestroyed(TControl* Control)
{
    auto& Ids = AccessibleIds();
    // Fast path while no graphic control has ever been asked for.
    if (Ids.empty())
        return;
    const auto Known = Ids.find(Control);
    if (Known == Ids.end())
        return;
    const QAccessible::Id Id = Known->second;
    // Erased before the delete so no later AccessibleOf can find the dead id.
    Ids.erase(Known);
    QAccessible::deleteAccessibleInterface(Id);
}
