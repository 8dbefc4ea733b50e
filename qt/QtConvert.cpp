// Conversions between the host layer and Qt.
#include "qt/QtConvert.h"

#include <QFontMetricsF>
#include <QPaintDevice>

#include <cmath>

namespace velin::qt {

QColor ToQColor(TColor color) {
    // "No colour" becomes an invalid QColor, which callers can tell from black with isValid.
    if (IsNoColor(color)) return {};
    // Colours are resolved to plain RGB first, because the channel bytes can only be taken from a
    // resolved value.
    TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Alpha is dropped, so a translucent colour comes back as its opaque channels.
TColor FromQColor(const QColor& color) noexcept {
    return RGB(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}

// Builds a font with a pixel size from Height, whose sign chooses the meaning: negative is a
// character height, zero the default size, positive a cell height. The device supplies the DPI and
// the metrics; without one, 96 DPI is assumed.
QFont ToQFont(const TFontData& font, const QPaintDevice* device) {
    QFont f(ToQString(font.Name));
    f.setBold(font.Style.Contains(fsBold));
    f.setItalic(font.Style.Contains(fsItalic));
    f.setUnderline(font.Style.Contains(fsUnderline));
    f.setStrikeOut(font.Style.Contains(fsStrikeOut));
    if (font.Pitch == fpFixed) {
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
    }
    int dpi = device != nullptr && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96;
    if (font.Height < 0) {
        // A Height of -13 gives 13 pixels. The lower limit of 1 here and below is needed because
        // Qt rejects pixel sizes of zero or less.
        f.setPixelSize(std::max(1, -font.Height));
    } else if (font.Height == 0) {
        // Converts points to pixels at 72 points per inch: a size of 8 at 96 DPI would be 10.67,
        // rounded to 11.
        f.setPixelSize(std::max(1, int(std::lround(DefaultFontSize * dpi / 72.0))));
    } else {
        // A cell height: the pixel size whose ascent + descent come closest to it.
        constexpr int reference = 100;
        // Measures the font at 100 pixels and scales in proportion. If ascent and descent round to
        // 92 and 24, the cell is 116, and a Height of 16 gives 1600 / 116 = 13.8, so 14 pixels.
        f.setPixelSize(reference);
        QFontMetricsF m = device != nullptr ? QFontMetricsF(f, device) : QFontMetricsF(f);
        double cell = std::round(m.ascent()) + std::round(m.descent());
        // A font that reports no height would cause a division by zero, so Height itself serves as
        // the pixel size then.
        int size = cell > 0 ? int(std::lround(font.Height * reference / cell)) : font.Height;
        f.setPixelSize(std::max(1, size));
    }
    return f;
}

// Collects only the three modifiers and three buttons tested here; others, such as Meta or the
// extra mouse buttons, leave no trace in the result.
TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) noexcept {
    TShiftState s;
    if (modifiers & Qt::ShiftModifier) s.Include(ssShift);
    if (modifiers & Qt::ControlModifier) s.Include(ssCtrl);
    if (modifiers & Qt::AltModifier) s.Include(ssAlt);
    if (buttons & Qt::LeftButton) s.Include(ssLeft);
    if (buttons & Qt::RightButton) s.Include(ssRight);
    if (buttons & Qt::MiddleButton) s.Include(ssMiddle);
    return s;
}

// Returns 0 for a key without a mapping. Qt's codes for digits and capital letters equal the
// virtual key codes, so those pass through unchanged, while F keys are shifted by their distance
// from F1.
uint16_t VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers) noexcept {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // The keypad modifier separates the two sets of digits: keypad 5 gives VK_NUMPAD0 + 5, the
        // 5 of the main row gives 0x35.
        if (modifiers & Qt::KeypadModifier) return uint16_t(VK_NUMPAD0 + (key - Qt::Key_0));
        return uint16_t(key);
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint16_t(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return uint16_t(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own. Both map to VK_TAB, and Shift is left to the shift
    // state.
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Clear:
        return VK_CLEAR;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Select:
        return VK_SELECT;
    case Qt::Key_Print:
        return VK_SNAPSHOT;
    case Qt::Key_Execute:
        return VK_EXECUTE;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Help:
        return VK_HELP;
    case Qt::Key_Meta:
        return VK_LWIN;
    case Qt::Key_Menu:
        return VK_APPS;
    // These operator keys are mapped only on the keypad. On the main keyboard they give 0, as the
    // key that carries such a character depends on the layout.
    case Qt::Key_Asterisk:
        return (modifiers & Qt::KeypadModifier) ? VK_MULTIPLY : 0;
    case Qt::Key_Plus:
        return (modifiers & Qt::KeypadModifier) ? VK_ADD : 0;
    case Qt::Key_Minus:
        return (modifiers & Qt::KeypadModifier) ? VK_SUBTRACT : 0;
    case Qt::Key_Period:
        return (modifiers & Qt::KeypadModifier) ? VK_DECIMAL : 0;
    case Qt::Key_Slash:
        return (modifiers & Qt::KeypadModifier) ? VK_DIVIDE : 0;
    case Qt::Key_NumLock:
        return VK_NUMLOCK;
    case Qt::Key_ScrollLock:
        return VK_SCROLL;
    default:
        return 0; // AltGr (Qt::Key_AltGr) among them
    }
}

// Supplies the control character for a key press, or 0 if the key has none here.
char16_t SynthesizedChar(int key, Qt::KeyboardModifiers modifiers) noexcept {
    bool ctrl = (modifiers & Qt::ControlModifier) != 0, alt = (modifiers & Qt::AltModifier) != 0;
    // Ctrl+A gives 1 and Ctrl+Z gives 26, with or without Shift. Alt excludes this, because
    // Ctrl+Alt often stands for AltGr, which types ordinary characters.
    if (ctrl && !alt && key >= Qt::Key_A && key <= Qt::Key_Z) return char16_t(key - Qt::Key_A + 1);
    switch (key) {
    case Qt::Key_Backspace:
        // Ctrl+Backspace gives DEL (127) and plain Backspace gives BS (8), so a control can tell
        // them apart by the character alone.
        return ctrl ? 127 : 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    default:
        return 0;
    }
}

// Several cursors share one Qt shape, so the mapping cannot be reversed. An unknown value falls
// back to the arrow, so there is a shape for any input.
Qt::CursorShape CursorShape(TCursor cursor) noexcept {
    switch (cursor) {
    case crNone:
        return Qt::BlankCursor;
    case crArrow:
        return Qt::ArrowCursor;
    case crCross:
        return Qt::CrossCursor;
    case crIBeam:
        return Qt::IBeamCursor;
    // Qt names diagonals by the slash they resemble: BDiag runs like "/", from north-east to
    // south-west, and FDiag like "\".
    case crSizeNESW:
        return Qt::SizeBDiagCursor;
    case crSizeNS:
        return Qt::SizeVerCursor;
    case crSizeNWSE:
        return Qt::SizeFDiagCursor;
    case crSizeWE:
        return Qt::SizeHorCursor;
    case crUpArrow:
        return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait:
        return Qt::WaitCursor;
    case crDrag:
    case crMultiDrag:
        return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo:
        return Qt::ForbiddenCursor;
    case crHSplit:
        return Qt::SplitHCursor;
    case crVSplit:
        return Qt::SplitVCursor;
    case crAppStart:
        return Qt::BusyCursor;
    case crHelp:
        return Qt::WhatsThisCursor;
    case crHandPoint:
        return Qt::PointingHandCursor;
    case crSizeAll:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor; // crDefault, and resource cursors not loaded
    }
}

} // namespace velin::qt
