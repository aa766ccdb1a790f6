#pragma once

#include "vcl/Closure.h"

#include <QString>
#include <memory>
#include <vector>

class TObject
{
public:
    virtual ~TObject();

    // Called by an owner just before it deletes the object, while every part
    // of it still exists; forms run their OnDestroy here.
    virtual void BeforeDestruction();
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Members in this order: programs test the left button as member 3.
enum TShiftStateFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };

class TShiftState
{
public:
    TShiftState() = default;
    TShiftState& operator<<(TShiftStateFlag Flag) { FBits |= 1u << Flag; return *this; }
    TShiftState& operator>>(TShiftStateFlag Flag) { FBits &= ~(1u << Flag); return *this; }
    bool Contains(TShiftStateFlag Flag) const { return (FBits >> Flag) & 1u; }
    bool Empty() const { return FBits == 0; }
    unsigned ToInt() const { return FBits; }
    bool operator==(const TShiftState& Other) const { return FBits == Other.FBits; }
    bool operator!=(const TShiftState& Other) const { return FBits != Other.FBits; }

private:
    unsigned FBits = 0;
};

using TNotifyEvent = TClosure<void(TObject* Sender)>;
using TMouseEvent = TClosure<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = TClosure<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// Hands the exception being handled to the application's exception handling
// (defined with the application object). Never throws.
void HandleHandlerException(TObject* Sender) noexcept;

// Runs a program handler so that no exception ever leaves it into Qt's event
// loop: whatever it throws is reported and the loop goes on.
template <class F>
void CallHandler(TObject* Sender, F&& Handler) noexcept
{
    try {
        Handler();
    } catch (...) {
        HandleHandlerException(Sender);
    }
}

// A component has an owner that frees it and a name by which the owner finds
// it. Valid names follow the Unicode identifier rule: a letter (any script)
// or '_', then letters, combining marks, decimal digits and connector
// punctuation, at most 255 UTF-16 units. Names are kept in Unicode normal
// form C, so a decomposed and a composed spelling are one name, and are
// unique among an owner's components, compared case-insensitively; lookups
// accept either spelling. The empty name is allowed, is never checked for
// uniqueness and is never found.
class TComponent : public TObject
{
public:
    static constexpr int MaxNameLength = 255;

    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }

    const QString& Name() const { return FName; }
    // Throws EComponentError and changes nothing when the name is refused.
    void SetName(const QString& NewName);

    TComponent* FindComponent(const QString& AName) const;
    int ComponentCount() const;
    TComponent* Components(int Index) const;

    // The naming rule's characters, whatever the length; IsValidName adds
    // the length limit.
    static bool IsIdentifier(const QString& AName);
    static bool IsValidName(const QString& AName);
    // Throws EComponentError unless AComponent (nullptr: a component not yet
    // created) could take NewName among this owner's components.
    void ValidateRename(const TComponent* AComponent, const QString& NewName) const;

    // Frees every owned component, the last created first.
    void DestroyComponents();

    // Runs BeforeDestruction, then deletes: the way owners free.
    static void Free(TComponent* AComponent);

private:
    struct TComponentList;  // the owned components, in order and by name

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    QString FName;
    std::unique_ptr<TComponentList> FComponents;  // only owners pay for a list
};
