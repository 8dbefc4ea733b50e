// Conversions between the host layer's vocabulary and Qt's: strings, colours, fonts, shift states,
// virtual keys and cursor shapes.
#pragma once

#include "platform/Cursors.h"
#include "platform/Graphics.h"
#include "platform/Messages.h"
#include "platform/SysTypes.h"

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QString>

class QPaintDevice;

namespace velin::qt {

inline QString ToQString(UnicodeStringView s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}
inline UnicodeString FromQString(const QString& s) {
    return UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

// A colour (system colours resolved) as an opaque QColor; "no colour" gives an invalid QColor.
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color) noexcept;

// The Qt font for a font record on a device: a negative Height is the character height in the
// device's logical pixels, a positive one the cell height (ascent + descent), 0 the default
// 8 points at the device's vertical resolution.
QFont ToQFont(const TFontData& font, const QPaintDevice* device);

TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton) noexcept;
// The virtual key of a Qt key (0 when it has none). Digits and letters are their upper-case ASCII
// codes; AltGr maps to none (it is neither Ctrl nor Alt).
uint16_t VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers) noexcept;
// The character a key sends when Qt reports no text for it: Ctrl+A..Z (without Alt) give 1..26,
// Backspace 8 (Ctrl+Backspace 127), Tab 9, Enter 13, Escape 27; 0 when none.
char16_t SynthesizedChar(int key, Qt::KeyboardModifiers modifiers) noexcept;

Qt::CursorShape CursorShape(TCursor cursor) noexcept;

} // namespace velin::qt
