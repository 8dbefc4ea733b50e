// Clipboard formats and the clipboard object.
#include "platform/Clipboard.h"

#include "platform/CharCase.h"

#include "platform/Exceptions.h"
#include "platform/HostServices.h"

#include <mutex>

namespace velin {

namespace {

// Gives named formats process-wide ids and passes clipboard content to the host back end,
// converting text to and from bytes on the way. The mutex guards the name list in both lookup
// directions. TClipboard itself keeps just the bracket depth and whether the current bracket has
// been emptied, which Adding consults before SetData stores a block.
std::mutex gFormatMutex;
// Entries are appended and stay in place, because an index is part of an id already handed out.
std::vector<UnicodeString> gFormatNames; // id = 0xC000 + index

constexpr uint32_t kFirstRegisteredFormat = 0xC000;

} // namespace

uint32_t RegisterClipboardFormat(const UnicodeString& name) {
    if (name.empty()) throw EConvertError(u"A clipboard format needs a name");
    std::lock_guard lock(gFormatMutex);
    for (size_t i = 0; i < gFormatNames.size(); ++i)
        if (SameTextAscii(gFormatNames[i], name)) return kFirstRegisteredFormat + uint32_t(i);
    // The last index is 0x3FFE, so the highest id is 0xFFFE and ids stay within 16 bits.
    if (gFormatNames.size() >= 0x3FFF) throw EConvertError(u"Too many clipboard formats");
    gFormatNames.push_back(name);
    return kFirstRegisteredFormat + uint32_t(gFormatNames.size() - 1);
}

UnicodeString ClipboardFormatName(uint32_t format) {
    std::lock_guard lock(gFormatMutex);
    // The lower bound is tested first, because the unsigned subtraction would wrap for smaller
    // ids.
    if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= gFormatNames.size()) return {};
    return gFormatNames[format - kFirstRegisteredFormat];
}

TClipboard& Clipboard() {
    static TClipboard clipboard;
    return clipboard;
}

void TClipboard::Open() {
    // Only the outermost Open starts a new group; a nested one keeps what the group has already
    // added.
    if (fOpenCount++ == 0) fEmptied = false;
}

void TClipboard::Close() {
    // A Close without an Open is ignored, so the depth cannot go negative.
    if (fOpenCount > 0) --fOpenCount;
}

void TClipboard::Clear() {
    HostBackEnd().Clipboard().Clear();
    // An explicit Clear inside a bracket counts as its clearing, so the next SetData does not
    // clear again.
    if (fOpenCount > 0) fEmptied = true;
}

void TClipboard::Adding() {
    if (fOpenCount == 0 || !fEmptied) Clear();
}

void TClipboard::SetData(uint32_t format, const std::vector<uint8_t>& bytes) {
    Adding();
    HostBackEnd().Clipboard().SetData(format, bytes);
}

bool TClipboard::HasFormat(uint32_t format) const {
    return HostBackEnd().Clipboard().HasFormat(format);
}

std::optional<std::vector<uint8_t>> TClipboard::Data(uint32_t format) const {
    return HostBackEnd().Clipboard().Data(format);
}

void TClipboard::SetText(const UnicodeString& text) {
    std::vector<uint8_t> bytes;
    // Two bytes per unit plus the terminator: "Hi" takes 6 bytes.
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        // Low byte first whatever the host's byte order: U+20AC becomes AC 20.
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    SetData(CF_UNICODETEXT, bytes);
}

bool TClipboard::HasText() const {
    return HasFormat(CF_UNICODETEXT);
}

UnicodeString TClipboard::Text() const {
    auto bytes = Data(CF_UNICODETEXT);
    UnicodeString text;
    if (!bytes) return text;
    // Needs both bytes of a unit, so a block of 5 bytes yields at most 2 units.
    for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
        char16_t c = char16_t((*bytes)[i] | ((*bytes)[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

} // namespace velin
