// TSet<Enum>: a set of enumeration values, bit n standing for value n, stored in the narrowest
// unsigned integer that holds MaxValue + 1 bits unless a wider storage type is asked for.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace velin {

namespace detail {
// Packs a set of enumeration values into one unsigned integer, so that membership tests, unions
// and differences are plain bit operations usable in constant expressions. SetStorage picks the
// width from the number of bits; TSet turns a value into its mask with Bit and combines masks. Raw
// bits and the results of the binary operators enter through FromBits, which trims them to the
// valid range. The casts back to Storage are needed because operations on narrow integers are
// promoted to int.
template <unsigned Bits>
using SetStorage = std::conditional_t<
    (Bits <= 8), uint8_t,
    std::conditional_t<(Bits <= 16), uint16_t, std::conditional_t<(Bits <= 32), uint32_t, uint64_t>>>;
}

// E: the enumeration; MaxValue: its highest value; Storage: the stored width.
template <class E, unsigned MaxValue, class Storage = detail::SetStorage<MaxValue + 1>>
class TSet {
    static_assert(std::is_enum_v<E>);
    // A MaxValue of 8 needs nine bits, so uint8_t storage is refused (8 < 8 fails), and 63 is the
    // highest value the default storage can hold.
    static_assert(MaxValue < sizeof(Storage) * 8, "storage too narrow for the enumeration");

public:
    using StorageType = Storage;

    constexpr TSet() noexcept = default;
    constexpr TSet(std::initializer_list<E> values) noexcept {
        for (E v : values) fBits |= Bit(v);
    }
    static constexpr TSet FromBits(Storage bits) noexcept {
        TSet s;
        // Drops bits above MaxValue, which would otherwise make Empty and the comparison disagree
        // with the visible members: with MaxValue 4, 0xFF becomes 0x1F.
        s.fBits = Storage(bits & AllBits());
        return s;
    }

    constexpr Storage Bits() const noexcept { return fBits; }
    constexpr bool Contains(E v) const noexcept { return (fBits & Bit(v)) != 0; }
    constexpr bool Empty() const noexcept { return fBits == 0; }

    constexpr TSet& Include(E v) noexcept {
        fBits = Storage(fBits | Bit(v));
        return *this;
    }
    constexpr TSet& Exclude(E v) noexcept {
        fBits = Storage(fBits & ~Bit(v));
        return *this;
    }
    constexpr TSet& Toggle(E v) noexcept {
        fBits = Storage(fBits ^ Bit(v));
        return *this;
    }
    constexpr TSet& Set(E v, bool on) noexcept { return on ? Include(v) : Exclude(v); }

    constexpr TSet operator+(TSet o) const noexcept { return FromBits(Storage(fBits | o.fBits)); }
    constexpr TSet operator-(TSet o) const noexcept { return FromBits(Storage(fBits & ~o.fBits)); }
    constexpr TSet operator*(TSet o) const noexcept { return FromBits(Storage(fBits & o.fBits)); }
    constexpr TSet operator^(TSet o) const noexcept { return FromBits(Storage(fBits ^ o.fBits)); }
    constexpr TSet& operator+=(TSet o) noexcept {
        fBits = Storage(fBits | o.fBits);
        return *this;
    }
    constexpr TSet& operator-=(TSet o) noexcept {
        fBits = Storage(fBits & ~o.fBits);
        return *this;
    }
    constexpr TSet& operator*=(TSet o) noexcept {
        fBits = Storage(fBits & o.fBits);
        return *this;
    }
    constexpr TSet& operator^=(TSet o) noexcept {
        fBits = Storage(fBits ^ o.fBits);
        return *this;
    }
    constexpr bool operator==(const TSet&) const noexcept = default;
    // Subset test (the platform's <=).
    constexpr bool SubsetOf(TSet o) const noexcept { return (fBits & ~o.fBits) == 0; }

private:
    // The 1 is widened to Storage before the shift; as a plain int it could not reach value 40 of
    // a 64-bit set. The value must lie within 0..MaxValue.
    static constexpr Storage Bit(E v) noexcept { return Storage(Storage(1) << unsigned(v)); }
    static constexpr Storage AllBits() noexcept {
        // A set that fills its storage is handled apart, because for MaxValue 63 the other branch
        // would shift a 64-bit number by 64, which is undefined.
        return MaxValue + 1 >= sizeof(Storage) * 8 ? Storage(~Storage(0))
                                                   : Storage((uint64_t(1) << (MaxValue + 1)) - 1);
    }
    Storage fBits = 0;
};

} // namespace velin
