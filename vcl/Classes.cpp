/*
 * Implements component ownership and naming. A component registers with its owner when
 * constructed; the owner keeps its components in creation order plus a name index, both in a list
 * allocated on the first insert. Destruction frees owned components from last to first, each
 * through Free so BeforeDestruction runs first, then unlinks from its own owner. Names are
 * normalized to form C before they are checked, stored or looked up, and only non-empty names
 * enter the index.
 */
#include "vcl/Classes.h"

#include "vcl/NameIndex.h"
#include "vcl/SysUtils.h"

#include <QList>
#include <algorithm>

namespace {

// Decomposed and composed spellings are one name: names are kept and looked
// up in this form.
QString NormalName(const QString& Name)
{
    return Name.normalized(QString::NormalizationForm_C);
}

bool StartsIdentifier(char32_t C)
{
    // A letter of any script starts a name, or '_'.
    return QChar::isLetter(C) || C == U'_';
}

bool ContinuesIdentifier(char32_t C)
{
    // Marks, decimal digits and connector punctuation may follow but not start: "x1" and "_a"
    // pass, "1x" fails.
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

struct TComponent::TComponentList
{
    std::vector<TComponent*> Items;
    TNameIndex ByName;
};

TObject::~TObject() = default;

void TObject::BeforeDestruction() {}

TComponent::TComponent(TComponent* AOwner)
{
    // Registered with the empty name, so nothing enters the owner's index yet.
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Owned components go first, while this object's list still exists; only then does it leave
    // its own owner.
    DestroyComponents();
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::Free(TComponent* AComponent)
{
    if (!AComponent)
        return;
    // Runs while the object is still whole, before any destructor.
    AComponent->BeforeDestruction();
    delete AComponent;
}

void TComponent::DestroyComponents()
{
    while (FComponents && !FComponents->Items.empty()) {
        // Removing before freeing clears the child's FOwner, so its destructor does not search
        // this list again.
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
    // Empty names were never indexed, so there is nothing to remove.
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
    // The length is counted in UTF-16 units of the normalized name, so a decomposed é counts as
    // one unit once composed.
    return IsIdentifier(AName) && NormalName(AName).size() <= MaxNameLength;
}

bool TComponent::IsIdentifier(const QString& AName)
{
    const QString Name = NormalName(AName);
    if (Name.isEmpty())
        return false;
    // Converted to code points so a character outside the Basic Multilingual Plane is tested as
    // one, not as two surrogates.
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
    // Finding the component itself is allowed, so it may take another spelling of its own name.
    if (Existing && Existing != AComponent)
        throw EComponentError(QStringLiteral("A component named %1 already exists").arg(QuotedForMessage(NewName)));
}

void TComponent::SetName(const QString& AName)
{
    const QString NewName = NormalName(AName);
    // Compared in normal form, so a decomposed spelling of the current name changes nothing.
    if (NewName == FName)
        return;
    // An owner checks form and uniqueness; an unowned component only the form.
    if (FOwner) {
        FOwner->ValidateRename(this, NewName);
    } else if (!NewName.isEmpty() && !IsValidName(NewName)) {
        throw EComponentError(QStringLiteral("'%1' is not a valid component name").arg(QuotedForMessage(NewName)));
    }
    TNameIndex* ByName = FOwner && FOwner->FComponents ? &FOwner->FComponents->ByName : nullptr;
    // Validation is done before the index is touched, so a refused name leaves both name and index
    // as they were.
    if (ByName && !FName.isEmpty())
        ByName->Remove(this);
    FName = NewName;
    if (ByName && !FName.isEmpty())
        ByName->Insert(this);
}
