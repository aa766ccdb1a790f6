// Add: the Add command, from the click on its button to the new computer
// painted, with 10,000 computers already on the map over the same with 10.
// The new computers go where both maps look alike (over the first row), so
// both repaint the same neighbourhood and only the map's size differs.

#include "BenchSupport.h"

using namespace Bench;

namespace {

constexpr int PerRound = 10;

QString NewName(int I)
{
    return QStringLiteral("New%1").arg(I);
}

// Microseconds per Add of PerRound computers through the Add button.
double AddRound(TBenchFolder& Folder, TForm1* Map)
{
    Form1 = Map;
    QWidget* Button = Map->Button1->Handle();
    const QPoint Click = Button->mapTo(Map->Handle(), Button->rect().center());
    const int Before = Map->ComponentCount();
    QElapsedTimer Timer;
    Timer.start();
    for (int I = 0; I < PerRound; ++I) {
        const QPoint At = GridPosition(I) + QPoint(4, 0);
        Folder.Dialogs.Answers = {NewName(I), QString::number(At.x()), QString::number(At.y())};
        QTest::mouseClick(WindowOf(Map), Qt::LeftButton, {}, Click);
    }
    const double Us = MicrosecondsSince(Timer) / PerRound;
    if (Map->ComponentCount() != Before + 2 * PerRound || !Folder.Dialogs.Answers.empty())
        Fail(QStringLiteral("an Add did not add a computer"));
    // Back to the map as it was, for the next round.
    for (int I = 0; I < PerRound; ++I) {
        TComponent::Free(Map->FindComponent(NewName(I) + QStringLiteral("Label")));
        TComponent::Free(Map->FindComponent(NewName(I)));
    }
    QCoreApplication::processEvents();
    return Us;
}

void Run()
{
    TBenchFolder Folder;
    const int Many = Quick ? 200 : 10000;
    TForm1* Few = MakeMap(Folder, 10);
    TForm1* Full = MakeMap(Folder, Many);

    const int Rounds = Quick ? 1 : 41;
    TSamples UsFew, UsFull;
    for (int R = 0; R < Rounds; ++R) {
        if (R % 2) {
            UsFew.Add(AddRound(Folder, Few));
            UsFull.Add(AddRound(Folder, Full));
        } else {
            UsFull.Add(AddRound(Folder, Full));
            UsFew.Add(AddRound(Folder, Few));
        }
    }

    std::printf("add: %d rounds of %d Adds through the Add button; %d and %d computers on the map\n",
                Rounds, PerRound, 10, Many);
    PrintFigure("add_us_10", UsFew, "us", "-");
    PrintFigure("add_us_10000", UsFull, "us", "-");
    PrintFigure("add_ratio", TSamples::Ratio(UsFull, UsFew), "x", "<=1.5");
}

}  // namespace

LABMAP_BENCH_MAIN(Run)
