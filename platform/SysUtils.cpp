// String conversions and number formatting.
#include "platform/SysUtils.h"

#include "platform/Exceptions.h"
#include "platform/Utf8Blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cxxabi.h>
#include <limits>
#include <memory>
#include <typeinfo>

namespace velin {

// Converts text between UTF-8 and UTF-16, formats integers as text and parses them back. The two
// UTF conversions size and trim buffers here and leave the decoding to the block routines. Decimal
// formatting goes through std::to_string and AsciiToUtf16, while hexadecimal digits are built by
// hand. The integer parsers end in ParseInteger: the Try forms report failure as false, the StrTo
// forms turn that into EConvertError, and StrToIntDef into its fallback. No state is shared
// between calls.
UnicodeString TObject::ClassName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so it must be released with free, not delete. If
    // it fails, the mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    auto colon = name.rfind("::");
    if (colon != std::string::npos) name.erase(0, colon + 2);
    return AsciiToUtf16(name);
}

UnicodeString Utf8ToUtf16(std::string_view text) {
    // One unit per byte at most: the output is sized once and cut to what was written.
    UnicodeString out(text.size(), u'\0');
    out.resize(Utf8Decode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data()));
    // Three-byte sequences yield one unit each, so such text fills only a third of the buffer. The
    // spare memory is then offered back, since the string may live long.
    if (out.size() < out.capacity() / 2) out.shrink_to_fit();
    return out;
}

std::string Utf16ToUtf8(UnicodeStringView text) {
    // Encoded in blocks through a small buffer, so that the result is not sized for the worst case.
    constexpr size_t kBlock = 4096;
    // Three bytes per unit is the worst case: a surrogate pair takes four bytes, but for two
    // units.
    uint8_t bytes[3 * kBlock];
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t n = std::min(kBlock, text.size() - i);
        // A surrogate pair is not split between blocks.
        if (n == kBlock && i + n < text.size() && text[i + n - 1] >= 0xD800 && text[i + n - 1] <= 0xDBFF) --n;
        const size_t length = Utf16EncodeUtf8(text.data() + i, n, bytes);
        out.append(reinterpret_cast<const char*>(bytes), length);
        i += n;
    }
    return out;
}

UnicodeString AsciiToUtf16(std::string_view text) {
    UnicodeString out(text.size(), u'\0');
    // Going through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes 0x00E9, not
    // 0xFFE9 where char is signed.
    for (size_t i = 0; i < text.size(); ++i) out[i] = char16_t(static_cast<unsigned char>(text[i]));
    return out;
}

UnicodeString IntToStr(int64_t value) {
    return AsciiToUtf16(std::to_string(value));
}

UnicodeString IntToHex(uint64_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    UnicodeString out;
    // The body runs before the test, so zero still yields one digit.
    do {
        out.insert(out.begin(), char16_t(hex[value & 15]));
        value >>= 4;
    } while (value != 0);
    while (int(out.size()) < digits) out.insert(out.begin(), u'0');
    return out;
}

UnicodeString IntToStrPadded(int64_t value, int digits) {
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude has no
    // positive int64_t.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    UnicodeString body = AsciiToUtf16(std::to_string(magnitude));
    while (int(body.size()) < digits) body.insert(body.begin(), u'0');
    // The sign is not counted in the width: -5 with three digits gives "-005".
    return value < 0 ? u"-" + body : body;
}

namespace {

// Parses into [-(high + 1), high], the range of a two's-complement type whose maximum is high.
bool ParseInteger(UnicodeStringView text, int64_t high, int64_t& result) noexcept {
    size_t i = 0, n = text.size();
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (i < n && blank(text[i])) ++i;
    while (n > i && blank(text[n - 1])) --n;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Nothing is left after the blanks, sign and prefix, as in "", "-" or "$".
    if (i >= n) return false;
    // Hexadecimal may spell the full unsigned width of the type, as the platform accepts ($FFFFFFFF = -1).
    uint64_t maxMagnitude = negative     ? uint64_t(high) + 1
                            : base == 16 ? uint64_t(high) * 2 + 1
                                         : uint64_t(high);
    uint64_t value = 0;
    for (; i < n; ++i) {
        char16_t c = text[i];
        uint64_t d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        // Tests before multiplying, so value cannot wrap. For a limit of 2147483648 and value
        // 214748364, a digit 8 passes (2147483640 / 10 = 214748364) but 9 fails (2147483639 / 10 =
        // 214748363).
        if (value > (maxMagnitude - d) / uint64_t(base)) return false;
        value = value * uint64_t(base) + d;
    }
    if (negative)
        result = int64_t(0 - value);
    else if (value > uint64_t(high))
        result =
            high == std::numeric_limits<int32_t>::max() ? int64_t(int32_t(uint32_t(value))) : int64_t(value);
    else
        result = int64_t(value);
    return true;
}

[[noreturn]] void RaiseNotInteger(UnicodeStringView text) {
    throw EConvertError(u"'" + UnicodeString(text) + u"' is not a valid integer value");
}

} // namespace

// ParseInteger keeps v within 32 bits, so the cast loses nothing. On failure value is left as it
// was.
bool TryStrToInt(UnicodeStringView text, int32_t& value) noexcept {
    int64_t v;
    if (!ParseInteger(text, std::numeric_limits<int32_t>::max(), v)) return false;
    value = int32_t(v);
    return true;
}

bool TryStrToInt64(UnicodeStringView text, int64_t& value) noexcept {
    return ParseInteger(text, std::numeric_limits<int64_t>::max(), value);
}

int32_t StrToInt(UnicodeStringView text) {
    int32_t v;
    if (!TryStrToInt(text, v)) RaiseNotInteger(text);
    return v;
}

int64_t StrToInt64(UnicodeStringView text) {
    int64_t v;
    if (!TryStrToInt64(text, v)) RaiseNotInteger(text);
    return v;
}

int32_t StrToIntDef(UnicodeStringView text, int32_t fallback) noexcept {
    int32_t v;
    return TryStrToInt(text, v) ? v : fallback;
}

// nearbyint follows the current rounding mode; under the default one 2.5 gives 2 and 3.5 gives 4.
int64_t Round(double value) noexcept {
    return int64_t(std::nearbyint(value));
}

// The cast drops the fraction towards zero, so -2.7 gives -2.
int64_t Trunc(double value) noexcept {
    return int64_t(value);
}

} // namespace velin
