// Hostile icon bitmaps: the time of one Add through the Add command and the
// growth of peak resident memory it causes, for each hostile file in place
// of AddPc.bmp, against a normal Add of a good bitmap. Each must end in one
// error box at about the cost of a normal Add, whatever the file claims.

#include "BenchSupport.h"

#include <QDir>
#include <QtEndian>

#include <sys/stat.h>
#include <sys/types.h>

using namespace Bench;

namespace {

// A /proc/self/status field in KiB.
qint64 StatusKiB(const char* Field)
{
    QFile Status(QStringLiteral("/proc/self/status"));
    if (!Status.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read /proc/self/status"));
    for (const QByteArray& Line : Status.readAll().split('\n')) {
        if (Line.startsWith(Field))
            return Line.mid(qsizetype(std::strlen(Field))).trimmed().split(' ').front().toLongLong();
    }
    Fail(QStringLiteral("no %1 in /proc/self/status").arg(QLatin1String(Field)));
}

// From here on the peak resident size is measured anew.
void ResetPeak()
{
    QFile ClearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!ClearRefs.open(QIODevice::WriteOnly) || ClearRefs.write("5") != 1)
        Fail(QStringLiteral("cannot reset the peak resident size"));
}

QByteArray GoodBitmap()
{
    QFile F(QStringLiteral(LABMAP_SOURCE_DIR "/resources/AddPc.bmp"));
    if (!F.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("no AddPc.bmp"));
    return F.readAll();
}

bool Write(const QString& Path, const QByteArray& Bytes, qint64 Size = -1)
{
    QFile F(Path);
    return F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Bytes) == Bytes.size()
        && (Size < 0 || F.resize(Size));
}

QByteArray ForgedHeader(qint32 Width, qint32 Height, quint32 InfoSize, quint32 Compression = 0, quint16 Bits = 24)
{
    QByteArray B(54, '\0');
    B[0] = 'B';
    B[1] = 'M';
    qToLittleEndian<quint32>(54, B.data() + 10);
    qToLittleEndian<quint32>(InfoSize, B.data() + 14);
    qToLittleEndian<quint32>(quint32(Width), B.data() + 18);
    qToLittleEndian<quint32>(quint32(Height), B.data() + 22);
    qToLittleEndian<quint16>(1, B.data() + 26);
    qToLittleEndian<quint16>(Bits, B.data() + 28);
    qToLittleEndian<quint32>(Compression, B.data() + 30);
    return B;
}

struct TCase
{
    const char* Name;
    bool Adds;  // a usable bitmap after all
};

const TCase Cases[] = {
    {"normal", true},
    {"pipe", false},
    {"dev_zero_link", false},
    {"dev_urandom_link", false},
    {"sparse_1gib", false},
    {"zeros_64mib", false},          // just within the size limit, no bitmap
    {"header_60000x60000", false},
    {"truncated", false},
    {"png", false},
    {"bitmap_then_60mib", true},     // a good bitmap followed by junk
    {"unknown_header_64mib", false},
    {"rle_64mib", true},              // run-length codes, then junk
    {"valid_4096x4096", true},        // the worst: a picture at both limits
};

constexpr qint64 MiB = 1024 * 1024;

void MakeFile(const QString& Kind, const QString& Path)
{
    bool Ok = false;
    const QByteArray Native = QFile::encodeName(Path);
    if (Kind == "normal")
        Ok = Write(Path, GoodBitmap());
    else if (Kind == "pipe")
        Ok = ::mkfifo(Native.constData(), 0600) == 0;
    else if (Kind == "dev_zero_link")
        Ok = QFile::link(QStringLiteral("/dev/zero"), Path);
    else if (Kind == "dev_urandom_link")
        Ok = QFile::link(QStringLiteral("/dev/urandom"), Path);
    else if (Kind == "sparse_1gib")
        Ok = Write(Path, {}, 1024 * MiB);
    else if (Kind == "zeros_64mib")
        Ok = Write(Path, {}, 64 * MiB);
    else if (Kind == "header_60000x60000")
        Ok = Write(Path, ForgedHeader(60000, 60000, 40) + QByteArray(64, '\x40'));
    else if (Kind == "truncated")
        Ok = Write(Path, GoodBitmap().left(1000));
    else if (Kind == "png")
        Ok = QFile::copy(QStringLiteral(LABMAP_SOURCE_DIR "/resources/labmap.png"), Path);
    else if (Kind == "bitmap_then_60mib")
        Ok = Write(Path, GoodBitmap(), 60 * MiB);
    else if (Kind == "unknown_header_64mib")
        Ok = Write(Path, ForgedHeader(32, 32, 20), 64 * MiB);
    else if (Kind == "valid_4096x4096")
        Ok = Write(Path, ForgedHeader(4096, 4096, 40), 54 + qint64(4096) * 4096 * 3);
    else if (Kind == "rle_64mib")
        Ok = Write(Path, ForgedHeader(32, 32, 40, 1, 8), 64 * MiB);
    if (!Ok)
        Fail(QStringLiteral("cannot make the %1 file").arg(Kind));
}

struct TFigures
{
    TSamples Us;
    TSamples PeakKiB;
};

void Run()
{
    TBenchFolder Folder;
    TForm1* Map = MakeMap(Folder, 0);
    TQueuedDialogs& Dialogs = Folder.Dialogs;
    Dialogs.ErrorsExpected = true;
    const QString Bitmap = Folder.Path(QStringLiteral("AddPc.bmp"));
    const int Rounds = Quick ? 1 : 11;

    // One Add with Kind in place of the bitmap: its time and the growth of
    // the peak resident size during it.
    const auto AddWith = [&](const TCase& Case, double& Us, double& PeakKiB) {
        const QString Kind = QLatin1String(Case.Name);
        QFile::remove(Bitmap);
        MakeFile(Kind, Bitmap);
        Dialogs.Errors.clear();
        Dialogs.Answers = {QStringLiteral("PC1"), QStringLiteral("100"), QStringLiteral("50")};
        const int Before = Map->ComponentCount();
        QCoreApplication::processEvents();

        ResetPeak();
        const qint64 Resident = StatusKiB("VmRSS:");
        QElapsedTimer Timer;
        Timer.start();
        Map->Button1->Click();
        Us = MicrosecondsSince(Timer);
        PeakKiB = double(std::max<qint64>(StatusKiB("VmHWM:") - Resident, 0));

        const bool Added = Map->ComponentCount() == Before + 2;
        if (Added != Case.Adds || Dialogs.Errors.size() != (Case.Adds ? 0 : 1) || !Dialogs.Answers.empty())
            Fail(QStringLiteral("%1: %2 error(s), %3").arg(Kind).arg(Dialogs.Errors.size())
                     .arg(Added ? QStringLiteral("added") : QStringLiteral("nothing added")));
        if (Added) {
            TComponent::Free(Map->FindComponent(QStringLiteral("PC1Label")));
            TComponent::Free(Map->FindComponent(QStringLiteral("PC1")));
        }
    };

    std::vector<TFigures> Figures(std::size(Cases));
    for (int R = 0; R < Rounds; ++R) {
        for (size_t C = 0; C < std::size(Cases); ++C) {
            // Each from the state of everyday use: the icon just added.
            double Us = 0, PeakKiB = 0;
            AddWith(Cases[0], Us, PeakKiB);
            AddWith(Cases[C], Us, PeakKiB);
            if (R == 0 && !Dialogs.Errors.isEmpty())
                std::printf("%s: %s\n", Cases[C].Name, qPrintable(Dialogs.Errors.front()));
            Figures[C].Us.Add(Us);
            Figures[C].PeakKiB.Add(PeakKiB);
        }
    }
    QFile::remove(Bitmap);

    std::printf("hostile: %d rounds of one Add per file in place of AddPc.bmp; peak is the growth of the "
                "peak resident size during that Add\n", Rounds);
    for (size_t C = 0; C < std::size(Cases); ++C) {
        const std::string Name = Cases[C].Name;
        const bool Worst = Name == "valid_4096x4096";
        PrintFigure(("hostile_" + Name + "_us").c_str(), Figures[C].Us, "us", "-");
        // Apart from a picture that is that large, no Add may hold more than
        // a few pages more than a normal one.
        PrintFigure(("hostile_" + Name + "_peak").c_str(), Figures[C].PeakKiB, "KiB", Worst ? "<=204800" : "<=4096");
    }
    TComponent::Free(Map);
    Form1 = nullptr;
}

}  // namespace

LABMAP_BENCH_MAIN(Run)
