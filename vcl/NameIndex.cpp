#include "vcl/NameIndex.h"

#include "vcl/Classes.h"

namespace {

// Reads the case-folded code points of a string, one at a time: what
// QString::toCaseFolded() yields, without building the folded string.
class TFoldedReader
{
public:
    explicit TFoldedReader(const QString& S)
        : FText(S.constData())
        , FSize(S.size())
    {
    }
    bool AtEnd() const { return FPos >= FSize; }
    char32_t Next()
    {
        char32_t C = FText[FPos].unicode();
        if (FText[FPos].isHighSurrogate() && FPos + 1 < FSize && FText[FPos + 1].isLowSurrogate()) {
            C = QChar::surrogateToUcs4(FText[FPos], FText[FPos + 1]);
            ++FPos;
        }
        ++FPos;
        return QChar::toCaseFolded(C);
    }

private:
    const QChar* FText;
    qsizetype FSize;
    qsizetype FPos = 0;
};

size_t FoldedHash(const QString& S)
{
    size_t H = 14695981039346656037ull;
    for (TFoldedReader R(S); !R.AtEnd();)
        H = (H ^ R.Next()) * 1099511628211ull;
    // Linear probing uses the low bits; fold the well-mixed high ones in.
    return H ^ (H >> 29);
}

bool SameFolded(const QString& A, const QString& B)
{
    // Simple case folding maps every code point to one of the same length.
    if (A.size() != B.size())
        return false;
    TFoldedReader RA(A);
    TFoldedReader RB(B);
    while (!RA.AtEnd() && !RB.AtEnd())
        if (RA.Next() != RB.Next())
            return false;
    return RA.AtEnd() && RB.AtEnd();
}

}  // namespace

TComponent* TNameIndex::Find(const QString& AName) const
{
    if (FSlots.empty())
        return nullptr;
    const size_t Mask = FSlots.size() - 1;
    for (size_t I = FoldedHash(AName) & Mask; FSlots[I]; I = (I + 1) & Mask) {
        if (SameFolded(FSlots[I]->Name(), AName))
            return FSlots[I];
    }
    return nullptr;
}

void TNameIndex::Insert(TComponent* AComponent)
{
    // At most three slots in four taken keeps the probes short.
    if ((FCount + 1) * 4 > FSlots.size() * 3)
        Grow();
    const size_t Mask = FSlots.size() - 1;
    size_t I = FoldedHash(AComponent->Name()) & Mask;
    while (FSlots[I])
        I = (I + 1) & Mask;
    FSlots[I] = AComponent;
    ++FCount;
}

void TNameIndex::Remove(TComponent* AComponent)
{
    if (FSlots.empty())
        return;
    const size_t Mask = FSlots.size() - 1;
    size_t Hole = FoldedHash(AComponent->Name()) & Mask;
    while (FSlots[Hole] && FSlots[Hole] != AComponent)
        Hole = (Hole + 1) & Mask;
    if (!FSlots[Hole])
        return;
    FSlots[Hole] = nullptr;
    --FCount;
    // Pull back the entries after the hole that could no longer be found
    // across it: those whose home slot does not lie between hole and entry.
    for (size_t I = (Hole + 1) & Mask; FSlots[I]; I = (I + 1) & Mask) {
        const size_t Home = FoldedHash(FSlots[I]->Name()) & Mask;
        const bool Reachable = Hole < I ? (Hole < Home && Home <= I) : (Hole < Home || Home <= I);
        if (!Reachable) {
            FSlots[Hole] = FSlots[I];
            FSlots[I] = nullptr;
            Hole = I;
        }
    }
}

void TNameIndex::Grow()
{
    std::vector<TComponent*> Old(FSlots.empty() ? 8 : FSlots.size() * 2, nullptr);
    Old.swap(FSlots);
    const size_t Mask = FSlots.size() - 1;
    for (TComponent* C : Old) {
        if (!C)
            continue;
        size_t I = FoldedHash(C->Name()) & Mask;
        while (FSlots[I])
            I = (I + 1) & Mask;
        FSlots[I] = C;
    }
}
