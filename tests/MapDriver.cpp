/*
 * TMouse sends mouse events to one attached window through QTest, recording the last position and
 * the buttons still held. TMapWindow creates and shows Form1, attaches the mouse to it, and on
 * destruction releases held buttons and frees the form. TLabMap::Add queues dialog answers and
 * then clicks Button1. MapState and SavedValues turn the form's components and the settings file's
 * PC values into lists that tests can compare.
 */
#include "MapDriver.h"

#include <typeinfo>

void TMouse::Press(Qt::MouseButton Button, QPoint Pos)
{
    FLast = Pos;
    // FHeld gains each pressed button and loses it on Release, so ReleaseAll knows which buttons
    // are still down.
    FHeld |= Button;
    QTest::mousePress(FWindow, Button, {}, Pos);
}

void TMouse::Move(QPoint Pos)
{
    FLast = Pos;
    QTest::mouseMove(FWindow, Pos);
}

void TMouse::Release(Qt::MouseButton Button, QPoint Pos)
{
    FLast = Pos;
    FHeld &= ~Button;
    QTest::mouseRelease(FWindow, Button, {}, Pos);
}

// Always uses the left button, and leaves FHeld untouched because QTest presses and releases in
// one call.
void TMouse::Click(QPoint Pos)
{
    FLast = Pos;
    QTest::mouseClick(FWindow, Qt::LeftButton, {}, Pos);
}

void TMouse::DoubleClick(Qt::MouseButton Button, QPoint Pos)
{
    FLast = Pos;
    QTest::mouseDClick(FWindow, Button, {}, Pos);
}

void TMouse::Play(const TMouseStep& Step)
{
    switch (Step.Kind) {
    case TMouseStep::Press: Press(Step.Button, Step.Pos); break;
    case TMouseStep::Move: Move(Step.Pos); break;
    case TMouseStep::Release: Release(Step.Button, Step.Pos); break;
    case TMouseStep::DoubleClick: DoubleClick(Step.Button, Step.Pos); break;
    }
}

void TMouse::Play(const TGesture& Gesture)
{
    for (const TMouseStep& Step : Gesture)
        Play(Step);
}

void TMouse::ReleaseAll()
{
    // With no button held, this returns before Fresh is constructed.
    if (!FHeld)
        return;
    // Fresh is declared outside the branch so it stays alive through the releases when it becomes
    // the target.
    QWidget Fresh;
    QWindow* Target = FWindow;
    QPoint At = FLast;
    // When the attached window is gone or hidden, the releases go to a temporary 100x100 window at
    // its centre, so no button stays recorded as down.
    if (!Target || !Target->isVisible()) {
        Fresh.resize(100, 100);
        Fresh.show();
        if (!QTest::qWaitForWindowExposed(&Fresh))
            qWarning("could not show a window to release the held mouse buttons on");
        Target = Fresh.windowHandle();
        At = QPoint(50, 50);
    }
    // Only the left, right and middle buttons are checked and released.
    for (Qt::MouseButton B : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        if (FHeld & B)
            QTest::mouseRelease(Target, B, {}, At);
    }
    FHeld = {};
}

TMapWindow::TMapWindow()
{
    Application->CreateForm(Form1);
    Form1->Show();
    Mouse.Attach(Window());
}

TMapWindow::~TMapWindow()
{
    // Buttons are released before Form1 is freed, while its window can still be the target. Form1
    // and Dragging are then reset so the next TMapWindow starts from nothing.
    Mouse.ReleaseAll();
    TComponent::Free(Form1);
    Form1 = nullptr;
    Dragging = false;
}

void TMapWindow::Click(TButton* Button)
{
    QWidget* W = Button->Handle();
    // Takes the button's centre in its own coordinates and maps it into Form1's coordinates, since
    // the mouse sends events to the form's window.
    Mouse.Click(W->mapTo(Form1->Handle(), W->rect().center()));
}

TLabMapFolder::TLabMapFolder(const QByteArray& Ini, const QString& ExeName, bool WithBitmap)
    : Folder(ExeName, WithBitmap)
{
    // An empty Ini writes no settings file and leaves the folder as constructed.
    if (!Ini.isEmpty())
        Folder.WriteIni(Ini);
}

void TLabMap::Add(const QString& Name, int X, int Y)
{
    // Answers are queued in the order name, X, Y before the click, for the dialogs that Button1
    // opens.
    Dialogs().Answers = {Name, QString::number(X), QString::number(Y)};
    Click(Form1->Button1);
}

QStringList MapState()
{
    QStringList State;
    for (int I = 0; I < Form1->ComponentCount(); ++I) {
        TComponent* C = Form1->Components(I);
        QString Line = QStringLiteral("%1 '%2'").arg(QLatin1String(typeid(*C).name()), C->Name());
        if (auto* Control = dynamic_cast<TControl*>(C)) {
            const QRect R = Control->BoundsRect();
            const QString Parent = !Control->Parent()          ? QStringLiteral("<none>")
                                   : Control->Parent() == Frame() ? QStringLiteral("<frame>")
                                                                  : Control->Parent()->Name();
            Line += QStringLiteral(" in %1 at %2,%3 %4x%5 %6 '%7'")
                        .arg(Parent)
                        .arg(R.x()).arg(R.y()).arg(R.width()).arg(R.height())
                        .arg(Control->Visible() ? QStringLiteral("shown") : QStringLiteral("hidden"), Control->Caption());
        }
        State << Line;
    }
    State << QStringLiteral("Dragging=%1").arg(Dragging);
    return State;
}

QList<int> SavedValues(const QString& IniPath)
{
    const TIniFile Ini(IniPath);
    QList<int> Values;
    for (const QString& Key : SavedKeys()) {
        bool Ok = false;
        // A missing key reads as an empty string, which toInt rejects. Parsing is base-10 only, so
        // any unreadable key makes the whole result an empty list.
        const int V = Ini.ReadString(QStringLiteral("PC"), Key, QString()).toInt(&Ok);
        if (!Ok)
            return {};
        Values << V;
    }
    return Values;
}
