// Drag: microseconds per mouse move during a drag, from the event injected
// on the window to the moved frame repainted, with 10 and with 10,000
// computers on the map, and the same for a bare QFrame dragged by plain Qt.
// QTest's window overloads deliver the move through Qt's own routing and
// then process events, which paints what the move invalidated.

#include "BenchSupport.h"

#include <QFrame>
#include <QMouseEvent>
#include <QWidget>

using namespace Bench;

namespace {

// What plain Qt does for a drag: the pressed frame follows the pointer.
class TBareFrame : public QFrame
{
public:
    explicit TBareFrame(QWidget* Parent)
        : QFrame(Parent)
    {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(2);
    }

protected:
    void mousePressEvent(QMouseEvent* Event) override { FGrip = Event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* Event) override
    {
        if (Event->buttons() & Qt::LeftButton)
            move(pos() + Event->position().toPoint() - FGrip);
    }

private:
    QPoint FGrip;
};

// Counts paint events, to check that every move reached the screen. A
// window repaints at least the strip a moved child uncovered; the child
// itself may be copied rather than repainted.
class TPaintCounter : public QObject
{
public:
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

// Press at Pos, Moves moves of one pixel right and back, release; returns
// microseconds per move. Check, if given, runs after each move, and the
// time then means nothing.
double Drag(QWindow* Window, QPoint Pos, int Moves, const std::function<void(int Step)>& Check = {})
{
    QTest::mousePress(Window, Qt::LeftButton, {}, Pos);
    QElapsedTimer Timer;
    Timer.start();
    for (int I = 0; I < Moves; ++I) {
        Pos.rx() += I % 2 ? -1 : 1;
        QTest::mouseMove(Window, Pos);
        if (Check)
            Check(I);
    }
    const double Us = MicrosecondsSince(Timer) / Moves;
    QTest::mouseRelease(Window, Qt::LeftButton, {}, Pos);
    return Us;
}

// The computer dragged in every map, in the first row among its neighbours.
constexpr int Dragged = 5;

QPoint DragStart()
{
    return GridPosition(Dragged) + QPoint(16, 16);
}

// One checked drag: the computer rides in a frame that moves and repaints
// with every move, and is back in its place afterwards.
void CheckDrag(TForm1* Map)
{
    Form1 = Map;
    auto* Icon = dynamic_cast<TControl*>(Map->FindComponent(ComputerName(Dragged)));
    if (!Icon)
        Fail(QStringLiteral("no computer to drag"));
    const QRect Before = Icon->BoundsRect();
    QTest::mousePress(WindowOf(Map), Qt::LeftButton, {}, DragStart());
    TWinControl* Frame = Icon->Parent();
    if (!Dragging || Frame == Map)
        Fail(QStringLiteral("the press did not start a drag"));
    QTest::mouseRelease(WindowOf(Map), Qt::LeftButton, {}, DragStart());

    TPaintCounter Paints;
    Map->Handle()->installEventFilter(&Paints);
    const int Left = Frame->Left();
    int Painted = 0;
    Drag(WindowOf(Map), DragStart(), 4, [&](int Step) {
        if (Frame->Left() != Left + (Step % 2 ? 0 : 1) || Paints.Count <= Painted)
            Fail(QStringLiteral("a move did not move the frame and repaint the window"));
        Painted = Paints.Count;
    });
    Map->Handle()->removeEventFilter(&Paints);
    if (Icon->Parent() != Map || Icon->BoundsRect() != Before || Dragging)
        Fail(QStringLiteral("the drag did not end where it began"));
}

void Run()
{
    TBenchFolder Folder;
    const int Many = Quick ? 200 : 10000;
    TForm1* Few = MakeMap(Folder, 10);
    TForm1* Full = MakeMap(Folder, Many);

    QWidget BareWindow;
    BareWindow.setGeometry(Few->Handle()->geometry());
    auto* BareFrame = new TBareFrame(&BareWindow);
    BareFrame->setGeometry(QRect(DragStart() - QPoint(18, 18), QSize(36, 47)));
    BareWindow.show();
    if (!QTest::qWaitForWindowExposed(&BareWindow))
        Fail(QStringLiteral("the bare window was never shown"));
    QWindow* Bare = BareWindow.windowHandle();

    CheckDrag(Few);
    CheckDrag(Full);
    {
        TPaintCounter Paints;
        BareWindow.installEventFilter(&Paints);
        const QPoint Start = BareFrame->pos();
        int Painted = 0;
        Drag(Bare, DragStart(), 4, [&](int Step) {
            if (BareFrame->pos().x() != Start.x() + (Step % 2 ? 0 : 1) || Paints.Count <= Painted)
                Fail(QStringLiteral("a move did not move the bare frame and repaint the window"));
            Painted = Paints.Count;
        });
        BareWindow.removeEventFilter(&Paints);
    }

    const int Rounds = Quick ? 1 : 41;
    const int Moves = Quick ? 10 : 300;
    TSamples UsFew, UsFull, UsBare;
    for (int R = 0; R < Rounds; ++R) {
        // The order turns every round so no side always follows the same one.
        for (int Turn = 0; Turn < 3; ++Turn) {
            switch ((R + Turn) % 3) {
            case 0: Form1 = Few; UsFew.Add(Drag(WindowOf(Few), DragStart(), Moves)); break;
            case 1: Form1 = Full; UsFull.Add(Drag(WindowOf(Full), DragStart(), Moves)); break;
            case 2: UsBare.Add(Drag(Bare, DragStart(), Moves)); break;
            }
        }
    }

    std::printf("drag: %d rounds of %d one-pixel moves; %d and %d computers on the map, and a bare QFrame\n",
                Rounds, Moves, 10, Many);
    PrintFigure("drag_us_10", UsFew, "us", "-");
    PrintFigure("drag_us_10000", UsFull, "us", "-");
    PrintFigure("drag_us_bare", UsBare, "us", "-");
    PrintFigure("drag_ratio", TSamples::Ratio(UsFull, UsFew), "x", "<=1.5");
    PrintFigure("drag_vs_bare", TSamples::Ratio(UsFew, UsBare), "x", "<=1.5");
}

}  // namespace

LABMAP_BENCH_MAIN(Run)
