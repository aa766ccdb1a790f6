/*
 * A fixed-size type-erased callable: one pointer-sized data slot plus a pointer to a static table
 * of operations for the stored type. Binding chooses how the slot is used: a small, trivially
 * copyable callable is placed in it, anything else is allocated and its pointer kept there. Copies
 * go through the table's Clone for allocated callables and copy bytes otherwise; moves take slot
 * and table and leave the source empty; assignments build a temporary and swap. An empty closure
 * has no table, tests false and throws std::bad_function_call when called.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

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
    // Excluding TClosure itself leaves copies and moves to the copy and move constructors; a
    // callable must accept Args and give something convertible to R.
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
        // An allocated callable is copied into a new allocation; an inline one is copied as bytes.
        if (FOps && FOps->Clone)
            FOps->Clone(FData, Other.FData);
        else
            FData = Other.FData;
    }
    TClosure(TClosure&& Other) noexcept
        : FData(Other.FData)
        , FOps(Other.FOps)
    {
        // The source loses its table, so its destructor does not free a callable now owned here.
        Other.FOps = nullptr;
    }
    ~TClosure() { Reset(); }

    TClosure& operator=(const TClosure& Other)
    {
        // Copy and swap: the old contents die with the temporary, and if copying throws, this
        // closure is unchanged.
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

    // Example on a 64-bit build: a lambda capturing this is 8 bytes and trivially copyable, so it
    // is stored inline; one capturing two pointers is 16 bytes and is allocated.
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
        // Inline callables need no Clone or Destroy: their bytes copy them and nothing needs
        // freeing.
        if constexpr (Inline<F>)
            return {&Invoke<F>, nullptr, nullptr};
        else
            return {&Invoke<F>,
                    [](TData& To, const TData& From) { To.Heap = new F(Target<F>(From)); },
                    [](TData& D) { delete static_cast<F*>(D.Heap); }};
    }

    // One table per stored type, so FOps also tells which type the slot holds.
    template <class F>
    static inline constexpr TOps Ops = OpsFor<F>();

    template <class F, class Source>
    void Bind(Source&& Fn)
    {
        // Empty function objects and null pointers bind nothing, as in
        // std::function.
        if constexpr (std::is_pointer_v<F> || std::is_member_pointer_v<F>) {
            // A null function or member pointer leaves the closure empty.
            if (!Fn)
                return;
        } else if constexpr (IsClosureLike<F>::value) {
            // An empty std::function or a TClosure of another signature leaves it empty too; a
            // TClosure of this very type is excluded by EnableFor.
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
        // Swapping the raw union is valid: inline contents copy trivially and allocated ones are
        // just a pointer.
        std::swap(FData, Other.FData);
        std::swap(FOps, Other.FOps);
    }

    TData FData{};
    const TOps* FOps = nullptr;
};
