// The clipboard: formats registered by name (stable ids per process), text in the Unicode-text
// format, and raw blocks of bytes under any format, over the back end's clipboard storage.
#pragma once

#include "platform/SysTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velin {

inline constexpr uint32_t CF_TEXT = 1;
inline constexpr uint32_t CF_UNICODETEXT = 13;

// Returns the id of a named format, registering it on first use: ids start at 0xC000 and are the
// same for the same name (compared without regard to ASCII case) for the life of the process.
// An empty name raises EConvertError. Thread-safe.
uint32_t RegisterClipboardFormat(const UnicodeString& name);
// The registered name of an id; empty for built-in and unknown ids.
UnicodeString ClipboardFormatName(uint32_t format);

// Open/Close bracket a group of changes: the first Set... inside a bracket clears the clipboard and
// later ones add formats beside it. A Set... outside any bracket replaces the whole content.
// Brackets nest. Reads need no bracket.
class TClipboard {
public:
    void Open();
    void Close();
    void Clear();

    // Text is stored as UTF-16LE code units followed by one zero unit.
    void SetText(const UnicodeString& text);
    bool HasText() const;
    // The text up to the first zero unit, or up to the end of the block when it has none; an odd
    // trailing byte is ignored. Empty when there is no text.
    UnicodeString Text() const;
    UnicodeString AsText() const { return Text(); }

    bool HasFormat(uint32_t format) const;
    void SetData(uint32_t format, const std::vector<uint8_t>& bytes);
    // The block stored under format (possibly empty), or no value when there is none.
    std::optional<std::vector<uint8_t>> Data(uint32_t format) const;

private:
    void Adding();
    int fOpenCount = 0;
    bool fEmptied = false;
};

// The process's clipboard (GUI thread only); raises EHostError when no back end is installed.
TClipboard& Clipboard();

} // namespace velin
