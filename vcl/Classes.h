#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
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

template <class Signature>
class TClosure;

// An event handler, two pointers wide like the class library's method
// pointers: every control carries one per event, bound or not. A callable
// of one pointer that copies trivially (a lambda capturing this) lives
// inside it; a larger one lives on the heap. Otherwise it behaves as
// std::function does.
template <class R, class... Args>
class TClosure<R(Args...)>
{
    template <class F>
    using EnableFor = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TClosure>
                                       && std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>;

public:
    TClosure() noexcept = default;
    TClosure(std::nullptr_t) noexcept {}
    template <class F, class = EnableFor<F>>
    TClosure(F&& Fn)
    {
        Bind<std::decay_t<F>>(std::forward<F>(Fn));
    }
    TClosure(const TClosure& Other)
        : FOps(Other.FOps)
    {
        if (FOps && FOps->Clone)
            FOps->Clone(FData, Other.FData);
        else
            FData = Other.FData;
    }
    TClosure(TClosure&& Other) noexcept
        : FData(Other.FData)
        , FOps(Other.FOps)
    {
        Other.FOps = nullptr;
    }
    ~TClosure() { Reset(); }

    TClosure& operator=(const TClosure& Other)
    {
        TClosure Copy(Other);
        Swap(Copy);
        return *this;
    }
    TClosure& operator=(TClosure&& Other) noexcept
    {
        TClosure Moved(std::move(Other));
        Swap(Moved);
        return *this;
    }
    TClosure& operator=(std::nullptr_t) noexcept
    {
        Reset();
        return *this;
    }
    template <class F, class = EnableFor<F>>
    TClosure& operator=(F&& Fn)
    {
        TClosure Bound(std::forward<F>(Fn));
        Swap(Bound);
        return *this;
    }

    explicit operator bool() const noexcept { return FOps != nullptr; }

    R operator()(Args... A) const
    {
        if (!FOps)
            throw std::bad_function_call();
        return FOps->Invoke(FData, std::forward<Args>(A)...);
    }

    friend bool operator==(const TClosure& C, std::nullptr_t) noexcept { return !C; }
    friend bool operator==(std::nullptr_t, const TClosure& C) noexcept { return !C; }
    friend bool operator!=(const TClosure& C, std::nullptr_t) noexcept { return bool(C); }
    friend bool operator!=(std::nullptr_t, const TClosure& C) noexcept { return bool(C); }

private:
    union TData
    {
        void* Heap;
        alignas(void*) unsigned char Local[sizeof(void*)];
    };

    struct TOps
    {
        R (*Invoke)(const TData&, Args&&...);
        void (*Clone)(TData&, const TData&);  // null: copied as bytes
        void (*Destroy)(TData&);              // null: nothing to free
    };

    template <class F>
    static constexpr bool Inline =
        sizeof(F) <= sizeof(void*) && alignof(F) <= alignof(void*) && std::is_trivially_copyable_v<F>;

    template <class F>
    static F& Target(const TData& D)
    {
        if constexpr (Inline<F>)
            return *std::launder(reinterpret_cast<F*>(const_cast<unsigned char*>(D.Local)));
        else
            return *static_cast<F*>(D.Heap);
    }

    template <class F>
    static R Invoke(const TData& D, Args&&... A)
    {
        return std::invoke(Target<F>(D), std::forward<Args>(A)...);
    }

    template <class F>
    static constexpr TOps OpsFor()
    {
        if constexpr (Inline<F>)
            return {&Invoke<F>, nullptr, nullptr};
        else
            return {&Invoke<F>,
                    [](TData& To, const TData& From) { To.Heap = new F(Target<F>(From)); },
                    [](TData& D) { delete static_cast<F*>(D.Heap); }};
    }

    template <class F>
    static inline constexpr TOps Ops = OpsFor<F>();

    template <class F, class Source>
    void Bind(Source&& Fn)
    {
        // Empty function objects and null pointers bind nothing, as in
        // std::function.
        if constexpr (std::is_pointer_v<F> || std::is_member_pointer_v<F>) {
            if (!Fn)
                return;
        } else if constexpr (IsClosureLike<F>::value) {
            if (!Fn)
                return;
        }
        if constexpr (Inline<F>)
            ::new (static_cast<void*>(FData.Local)) F(std::forward<Source>(Fn));
        else
            FData.Heap = new F(std::forward<Source>(Fn));
        FOps = &Ops<F>;
    }

    template <class F>
    struct IsClosureLike : std::false_type {};
    template <class S>
    struct IsClosureLike<std::function<S>> : std::true_type {};
    template <class S>
    struct IsClosureLike<TClosure<S>> : std::true_type {};

    void Reset() noexcept
    {
        if (FOps && FOps->Destroy)
            FOps->Destroy(FData);
        FOps = nullptr;
    }

    void Swap(TClosure& Other) noexcept
    {
        std::swap(FData, Other.FData);
        std::swap(FOps, Other.FOps);
    }

    TData FData{};
    const TOps* FOps = nullptr;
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

    QString Name() const { return FName; }
    // Throws EComponentError and changes nothing when the name is refused.
    void SetName(const QString& NewName);

    TComponent* FindComponent(const QString& AName) const;
    int ComponentCount() const;
    TComponent* Components(int Index) const;

    static bool IsValidName(const QString& AName);
    // Throws EComponentError unless AComponent (nullptr: a component not yet
    // created) could take NewName among this owner's components.
    void ValidateRename(const TComponent* AComponent, const QString& NewName) const;

    // Frees every owned component, the last created first.
    void DestroyComponents();

    // Runs BeforeDestruction, then deletes: the way owners free.
    static void Free(TComponent* AComponent);

private:
    // Owned components by name, compared case-folded, held as bare pointers
    // in an open-addressing table: a name costs a slot, not a folded copy
    // and a hash node.
    class TNameIndex
    {
    public:
        TComponent* Find(const QString& AName) const;
        void Insert(TComponent* AComponent);  // by its current, free name
        void Remove(TComponent* AComponent);  // by its current name

    private:
        void Grow();
        std::vector<TComponent*> FSlots;  // empty or a power of two long
        size_t FCount = 0;
    };

    struct TComponentList
    {
        std::vector<TComponent*> Items;
        TNameIndex ByName;
    };

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    QString FName;
    std::unique_ptr<TComponentList> FComponents;  // only owners pay for a list
};
