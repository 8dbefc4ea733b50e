// String conversions and number formatting.
#include "platform/SysUtils.h"

#include "platform/Exceptions.h"

#include <cmath>
#include <cstring>
#include <cxxabi.h>
#include <limits>
#include <memory>
#include <typeinfo>

namespace velin {

UnicodeString TObject::ClassName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                    std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    auto colon = name.rfind("::");
    if (colon != std::string::npos) name.erase(0, colon + 2);
    return AsciiToUtf16(name);
}

UnicodeString Utf8ToUtf16(std::string_view text) {
    UnicodeString out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size(), i = 0;
    while (i < n) {
        // ASCII runs, eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) != 0) break;
            size_t at = out.size();
            out.resize(at + 8);
            for (int k = 0; k < 8; ++k) out[at + size_t(k)] = char16_t(p[i + size_t(k)]);
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(char16_t(c));
            ++i;
            continue;
        }
        int extra;
        char32_t cp, min;
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
        else { out.push_back(u'\uFFFD'); ++i; continue; }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= n || (p[j] & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (p[j] & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            i = ok ? j : std::max(j, i + 1);
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i = j;
    }
    return out;
}

std::string Utf16ToUtf8(UnicodeStringView text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

UnicodeString AsciiToUtf16(std::string_view text) {
    UnicodeString out(text.size(), u'\0');
    for (size_t i = 0; i < text.size(); ++i) out[i] = char16_t(static_cast<unsigned char>(text[i]));
    return out;
}

UnicodeString IntToStr(int64_t value) { return AsciiToUtf16(std::to_string(value)); }

UnicodeString IntToHex(uint64_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    UnicodeString out;
    do {
        out.insert(out.begin(), char16_t(hex[value & 15]));
        value >>= 4;
    } while (value != 0);
    while (int(out.size()) < digits) out.insert(out.begin(), u'0');
    return out;
}

UnicodeString IntToStrPadded(int64_t value, int digits) {
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    UnicodeString body = AsciiToUtf16(std::to_string(magnitude));
    while (int(body.size()) < digits) body.insert(body.begin(), u'0');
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
    if (i >= n) return false;
    // Hexadecimal may spell the full unsigned width of the type, as the platform accepts ($FFFFFFFF = -1).
    uint64_t maxMagnitude = negative ? uint64_t(high) + 1 : base == 16 ? uint64_t(high) * 2 + 1 : uint64_t(high);
    uint64_t value = 0;
    for (; i < n; ++i) {
        char16_t c = text[i];
        uint64_t d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else return false;
        if (value > (maxMagnitude - d) / uint64_t(base)) return false;
        value = value * uint64_t(base) + d;
    }
    if (negative)
        result = int64_t(0 - value);
    else if (value > uint64_t(high))
        result = high == std::numeric_limits<int32_t>::max() ? int64_t(int32_t(uint32_t(value))) : int64_t(value);
    else
        result = int64_t(value);
    return true;
}

[[noreturn]] void RaiseNotInteger(UnicodeStringView text) {
    throw EConvertError(u"'" + UnicodeString(text) + u"' is not a valid integer value");
}

} // namespace

bool TryStrToInt(UnicodeStringView text, int32_t& value) noexcept {
    int64_t v;
    if (!ParseInteger(text, std::numeric_limits<int32_t>::max(), v))
        return false;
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

int64_t Round(double value) noexcept { return int64_t(std::nearbyint(value)); }

int64_t Trunc(double value) noexcept { return int64_t(value); }

} // namespace velin
