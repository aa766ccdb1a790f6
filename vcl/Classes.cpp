#include "vcl/Classes.h"

#include "vcl/SysUtils.h"

#include <QList>
#include <algorithm>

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

// Decomposed and composed spellings are one name: names are kept and looked
// up in this form.
QString NormalName(const QString& Name)
{
    return Name.normalized(QString::NormalizationForm_C);
}

bool StartsIdentifier(char32_t C)
{
    return QChar::isLetter(C) || C == U'_';
}

bool ContinuesIdentifier(char32_t C)
{
    switch (QChar::category(C)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return StartsIdentifier(C);
    }
}

}  // namespace

TObject::~TObject() = default;

void TObject::BeforeDestruction() {}

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::Free(TComponent* AComponent)
{
    if (!AComponent)
        return;
    AComponent->BeforeDestruction();
    delete AComponent;
}

void TComponent::DestroyComponents()
{
    while (FComponents && !FComponents->Items.empty()) {
        TComponent* Last = FComponents->Items.back();
        RemoveComponent(Last);
        Free(Last);
    }
}

void TComponent::InsertComponent(TComponent* AComponent)
{
    if (!FComponents)
        FComponents = std::make_unique<TComponentList>();
    // A new component has no name yet, so nothing can clash.
    FComponents->Items.push_back(AComponent);
    AComponent->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    if (!FComponents)
        return;
    auto& Items = FComponents->Items;
    // Freeing goes from the back, so search from there.
    auto It = std::find(Items.rbegin(), Items.rend(), AComponent);
    if (It != Items.rend())
        Items.erase(std::next(It).base());
    if (!AComponent->FName.isEmpty())
        FComponents->ByName.Remove(AComponent);
    AComponent->FOwner = nullptr;
}

int TComponent::ComponentCount() const
{
    return FComponents ? int(FComponents->Items.size()) : 0;
}

TComponent* TComponent::Components(int Index) const
{
    if (Index < 0 || Index >= ComponentCount())
        throw EComponentError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FComponents->Items[size_t(Index)];
}

TComponent* TComponent::FindComponent(const QString& AName) const
{
    if (AName.isEmpty() || !FComponents)
        return nullptr;
    return FComponents->ByName.Find(NormalName(AName));
}

bool TComponent::IsValidName(const QString& AName)
{
    const QString Name = NormalName(AName);
    if (Name.isEmpty() || Name.size() > MaxNameLength)
        return false;
    const QList<uint> CodePoints = Name.toUcs4();
    if (!StartsIdentifier(char32_t(CodePoints.front())))
        return false;
    return std::all_of(CodePoints.begin() + 1, CodePoints.end(), [](uint C) { return ContinuesIdentifier(char32_t(C)); });
}

void TComponent::ValidateRename(const TComponent* AComponent, const QString& NewName) const
{
    if (NewName.isEmpty())
        return;
    if (!IsValidName(NewName))
        throw EComponentError(QStringLiteral("'%1' is not a valid component name").arg(QuotedForMessage(NewName)));
    // FindComponent looks the name up in its normal form.
    const TComponent* Existing = FindComponent(NewName);
    if (Existing && Existing != AComponent)
        throw EComponentError(QStringLiteral("A component named %1 already exists").arg(QuotedForMessage(NewName)));
}

void TComponent::SetName(const QString& AName)
{
    const QString NewName = NormalName(AName);
    if (NewName == FName)
        return;
    if (FOwner) {
        FOwner->ValidateRename(this, NewName);
    } else if (!NewName.isEmpty() && !IsValidName(NewName)) {
        throw EComponentError(QStringLiteral("'%1' is not a valid component name").arg(QuotedForMessage(NewName)));
    }
    TNameIndex* ByName = FOwner && FOwner->FComponents ? &FOwner->FComponents->ByName : nullptr;
    if (ByName && !FName.isEmpty())
        ByName->Remove(this);
    FName = NewName;
    if (ByName && !FName.isEmpty())
        ByName->Insert(this);
}

// ------------------------------------------------------------- TNameIndex

TComponent* TComponent::TNameIndex::Find(const QString& AName) const
{
    if (FSlots.empty())
        return nullptr;
    const size_t Mask = FSlots.size() - 1;
    for (size_t I = FoldedHash(AName) & Mask; FSlots[I]; I = (I + 1) & Mask) {
        if (SameFolded(FSlots[I]->FName, AName))
            return FSlots[I];
    }
    return nullptr;
}

void TComponent::TNameIndex::Insert(TComponent* AComponent)
{
    // At most three slots in four taken keeps the probes short.
    if ((FCount + 1) * 4 > FSlots.size() * 3)
        Grow();
    const size_t Mask = FSlots.size() - 1;
    size_t I = FoldedHash(AComponent->FName) & Mask;
    while (FSlots[I])
        I = (I + 1) & Mask;
    FSlots[I] = AComponent;
    ++FCount;
}

void TComponent::TNameIndex::Remove(TComponent* AComponent)
{
    if (FSlots.empty())
        return;
    const size_t Mask = FSlots.size() - 1;
    size_t Hole = FoldedHash(AComponent->FName) & Mask;
    while (FSlots[Hole] && FSlots[Hole] != AComponent)
        Hole = (Hole + 1) & Mask;
    if (!FSlots[Hole])
        return;
    FSlots[Hole] = nullptr;
    --FCount;
    // Pull back the entries after the hole that could no longer be found
    // across it: those whose home slot does not lie between hole and entry.
    for (size_t I = (Hole + 1) & Mask; FSlots[I]; I = (I + 1) & Mask) {
        const size_t Home = FoldedHash(FSlots[I]->FName) & Mask;
        const bool Reachable = Hole < I ? (Hole < Home && Home <= I) : (Hole < Home || Home <= I);
        if (!Reachable) {
            FSlots[Hole] = FSlots[I];
            FSlots[I] = nullptr;
            Hole = I;
        }
    }
}

void TComponent::TNameIndex::Grow()
{
    std::vector<TComponent*> Old(FSlots.empty() ? 8 : FSlots.size() * 2, nullptr);
    Old.swap(FSlots);
    const size_t Mask = FSlots.size() - 1;
    for (TComponent* C : Old) {
        if (!C)
            continue;
        size_t I = FoldedHash(C->FName) & Mask;
        while (FSlots[I])
            I = (I + 1) & Mask;
        FSlots[I] = C;
    }
}
