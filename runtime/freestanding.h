// Small stand-ins for the C++ library pieces that module code would otherwise include: fixed
// arrays, minimum and maximum, bit casts, loads and stores at any address, placement construction
// and the relaxed loads and stores of the process-wide state. Module code builds without the C++
// library.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace runtime {

template <class T, size_t N>
struct Array {
    T items[N];

    constexpr T& operator[](size_t i) { return items[i]; }
    constexpr const T& operator[](size_t i) const { return items[i]; }
    static constexpr size_t size() { return N; }
    constexpr T* begin() { return items; }
    constexpr T* end() { return items + N; }
    constexpr const T* begin() const { return items; }
    constexpr const T* end() const { return items + N; }
    constexpr T* data() { return items; }
    constexpr const T* data() const { return items; }
};

template <class T, size_t N>
constexpr size_t CountOf(const T (&)[N])
{
    return N;
}

template <class T>
constexpr const T& Min(const T& a, const T& b)
{
    return b < a ? b : a;
}

template <class T>
constexpr const T& Max(const T& a, const T& b)
{
    return a < b ? b : a;
}

template <class To, class From>
constexpr To BitCast(const From& value)
{
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, value);
}

// A value at any byte address: pixel rows may start anywhere. The copies through `const void*`
// assume no alignment, and compile to single moves.
template <class T>
T LoadUnaligned(const void* from)
{
    T value;
    __builtin_memcpy(&value, from, sizeof value);
    return value;
}

template <class T>
void StoreUnaligned(void* to, const T& value)
{
    __builtin_memcpy(to, &value, sizeof value);
}

template <class A, class B>
inline constexpr bool kIsSame = false;
template <class A>
inline constexpr bool kIsSame<A, A> = true;

// T itself, in a place where a template argument is not deduced from it.
template <class T>
struct TypeIdentity {
    using Type = T;
};

// Process-wide words are written once or idempotently; an aligned 32-bit access is one plain move,
// and these only keep the compiler from tearing, merging or caching it.
template <class T>
T LoadRelaxed(const T& word)
{
    return __atomic_load_n(&word, __ATOMIC_RELAXED);
}

template <class T>
void StoreRelaxed(T& word, typename TypeIdentity<T>::Type value)
{
    __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}

// Tag of the placement form of new below, which stands in for the C++ library's own.
struct PlacementTag {};
inline constexpr PlacementTag kPlacement{};

}  // namespace runtime

// Constructs in memory the caller already holds: new (memory, runtime::kPlacement) T(...).
inline void* operator new(size_t, void* memory, runtime::PlacementTag) noexcept { return memory; }
