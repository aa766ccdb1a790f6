// Memory: heap bytes added per computer (icon and label) over 10,000 Adds
// through the Add command, each followed by the repaint the program would
// do, on a fresh map each run. The heap is read from the allocator itself,
// so page rounding and the allocator's spare pages do not blur the figure.

#include "BenchSupport.h"

#include <malloc.h>
#include <set>

using namespace Bench;

namespace {

size_t HeapInUse()
{
    const struct mallinfo2 Info = mallinfo2();
    return Info.uordblks + Info.hblkhd;
}

// How many different pixel buffers the icons draw from.
size_t PixelBuffers(TForm1* Map)
{
    std::set<const uchar*> Buffers;
    for (int I = 0; I < Map->ComponentCount(); ++I) {
        auto* Icon = dynamic_cast<TImage*>(Map->Components(I));
        if (!Icon || Icon == Map->Image1)
            continue;
        if (auto* Bitmap = dynamic_cast<const TBitmap*>(Icon->Picture()->Graphic()))
            Buffers.insert(Bitmap->Image().constBits());
    }
    return Buffers.size();
}

void Run()
{
    TBenchFolder Folder;
    const int Adds = Quick ? 100 : 10000;
    const int Runs = Quick ? 1 : 3;
    TSamples Bytes;
    size_t Buffers = 0;
    for (int R = 0; R < Runs; ++R) {
        TForm1* Map = MakeMap(Folder, 10);
        QCoreApplication::processEvents();
        const size_t Before = HeapInUse();
        for (int I = 10; I < 10 + Adds; ++I) {
            AddComputer(Folder, ComputerName(I), GridPosition(I));
            QCoreApplication::processEvents();
        }
        const size_t After = HeapInUse();
        Bytes.Add((double(After) - double(Before)) / Adds);
        Buffers = PixelBuffers(Map);
        TComponent::Free(Map);
        Form1 = nullptr;
    }

    std::printf("memory: %d runs of %d Adds on a map of 10; the icons draw from %zu pixel buffer(s)\n",
                Runs, Adds, Buffers);
    PrintFigure("bytes_per_computer", Bytes, "B", "<=1024");
}

}  // namespace

LABMAP_BENCH_MAIN(Run)
