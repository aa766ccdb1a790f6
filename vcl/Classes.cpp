#include "vcl/Classes.h"

#include "vcl/SysUtils.h"

#include <algorithm>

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
    if (!AComponent->FName.isEmpty()) {
        auto Found = FComponents->ByName.find(AComponent->FName.toCaseFolded());
        if (Found != FComponents->ByName.end() && Found.value() == AComponent)
            FComponents->ByName.erase(Found);
    }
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
    return FComponents->ByName.value(AName.toCaseFolded(), nullptr);
}

bool TComponent::IsValidName(const QString& AName)
{
    if (AName.isEmpty() || AName.size() > MaxNameLength)
        return false;
    const QList<uint> CodePoints = AName.toUcs4();
    bool First = true;
    for (uint C : CodePoints) {
        const bool Letter = QChar::isLetter(char32_t(C)) || C == '_';
        const bool Digit = C >= '0' && C <= '9';
        if (!(Letter || (!First && Digit)))
            return false;
        First = false;
    }
    return true;
}

void TComponent::ValidateRename(const TComponent* AComponent, const QString& NewName) const
{
    if (NewName.isEmpty())
        return;
    if (!IsValidName(NewName))
        throw EComponentError(QStringLiteral("'%1' is not a valid component name").arg(QuotedForMessage(NewName)));
    const TComponent* Existing = FindComponent(NewName);
    if (Existing && Existing != AComponent)
        throw EComponentError(QStringLiteral("A component named %1 already exists").arg(QuotedForMessage(NewName)));
}

void TComponent::SetName(const QString& NewName)
{
    if (NewName == FName)
        return;
    if (FOwner) {
        FOwner->ValidateRename(this, NewName);
    } else if (!NewName.isEmpty() && !IsValidName(NewName)) {
        throw EComponentError(QStringLiteral("'%1' is not a valid component name").arg(QuotedForMessage(NewName)));
    }
    if (FOwner && FOwner->FComponents) {
        auto& ByName = FOwner->FComponents->ByName;
        if (!FName.isEmpty())
            ByName.remove(FName.toCaseFolded());
        if (!NewName.isEmpty())
            ByName.insert(NewName.toCaseFolded(), this);
    }
    FName = NewName;
}
