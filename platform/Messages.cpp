// Building and reading message parameters.
#include "platform/Messages.h"

namespace velin {

// Packs mouse, wheel, key and scroll input into TMessage records, with the shift state carried
// alongside except in scroll messages. Alt and double-click have no mouse key flag here, so mouse
// messages carry them only in Shift.
uintptr_t MouseKeyFlags(TShiftState shift) noexcept {
    uintptr_t f = 0;
    if (shift.Contains(ssLeft)) f |= MK_LBUTTON;
    if (shift.Contains(ssRight)) f |= MK_RBUTTON;
    if (shift.Contains(ssShift)) f |= MK_SHIFT;
    if (shift.Contains(ssCtrl)) f |= MK_CONTROL;
    if (shift.Contains(ssMiddle)) f |= MK_MBUTTON;
    return f;
}

TShiftState KeyDataToShiftState(int32_t keyData, TShiftState carried) noexcept {
    TShiftState s = carried;
    // Only adds Alt; a clear bit does not remove a carried one.
    if (keyData & KF_ALTDOWN_BIT) s.Include(ssAlt);
    return s;
}

TMessage MouseMessage(uint32_t msg, int32_t x, int32_t y, TShiftState shift) {
    TMessage m;
    m.Msg = msg;
    m.WParam = MouseKeyFlags(shift);
    m.LParam = MakeLParam(x, y);
    m.Shift = shift;
    return m;
}

TMessage WheelMessage(int32_t delta, int32_t screenX, int32_t screenY, TShiftState shift) {
    TMessage m;
    m.Msg = WM_MOUSEWHEEL;
    // A delta of -120 with Ctrl held packs to 0xFF880008, so the high word must be read as signed.
    m.WParam = MakeWParam(int32_t(MouseKeyFlags(shift)), delta);
    m.LParam = MakeLParam(screenX, screenY);
    m.Shift = shift;
    return m;
}

TMessage KeyMessage(uint32_t msg, uint16_t key, TShiftState shift) {
    TMessage m;
    m.Msg = msg;
    m.WParam = key;
    int32_t data = 1; // repeat count
    if (shift.Contains(ssAlt)) data |= KF_ALTDOWN_BIT;
    // Bit 30 says the key was down before; a plain key-up gives 0xC0000001.
    if (msg == WM_KEYUP || msg == WM_SYSKEYUP) data |= KF_UP_BIT | (1 << 30);
    m.LParam = data;
    m.Shift = shift;
    return m;
}

TMessage ScrollMessage(uint32_t msg, uint16_t code, uint16_t position) {
    TMessage m;
    m.Msg = msg;
    m.WParam = MakeWParam(code, position);
    return m;
}

} // namespace velin
