// Sets of 8-bit characters (delimiters, word-wrap characters) and the mapping of UTF-16 units into them.
#pragma once

#include "platform/SysTypes.h"

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace velin {

// The 8-bit character a UTF-16 unit is tested as: itself below 255, else 255.
constexpr uint8_t veChar(WideChar C) noexcept {
    return C < 255 ? uint8_t(C) : uint8_t(255);
}

// A set of the 256 byte values.
class TveCharSet {
public:
    TveCharSet() = default;
    TveCharSet(std::initializer_list<uint8_t> Values) {
        for (uint8_t v : Values) fBits.set(v);
    }
    // Every byte of Chars.
    static TveCharSet FromChars(std::string_view Chars) {
        TveCharSet s;
        for (char c : Chars) s.Include(uint8_t(c));
        return s;
    }

    bool Contains(uint8_t C) const noexcept { return fBits.test(C); }
    // The unit tested through veChar.
    bool ContainsChar(WideChar C) const noexcept { return fBits.test(veChar(C)); }
    TveCharSet& Include(uint8_t C) noexcept {
        fBits.set(C);
        return *this;
    }
    TveCharSet& Exclude(uint8_t C) noexcept {
        fBits.reset(C);
        return *this;
    }
    bool Empty() const noexcept { return fBits.none(); }
    bool operator==(const TveCharSet&) const noexcept = default;

private:
    std::bitset<256> fBits;
};

} // namespace velin
