// The message vocabulary of controls: TMessage records, message numbers as the platform numbers
// them, parameter packing, shift states, mouse buttons and virtual-key codes.
#pragma once

#include "platform/Set.h"

#include <cstdint>

namespace velin {

enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem, ssDouble>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// One message to a control. Shift carries the modifier and button state with every message: the
// host fills it (Linux has no global key-state query), and the control hooks read it from here.
struct TMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
    TShiftState Shift;
};

// Key messages: the virtual key (or character) in WParam, the key data in LParam.
inline uint16_t CharCode(const TMessage& m) noexcept {
    return uint16_t(m.WParam);
}
inline int32_t KeyData(const TMessage& m) noexcept {
    return int32_t(m.LParam);
}
inline constexpr int32_t KF_ALTDOWN_BIT = 1 << 29;      // key data: Alt held
inline constexpr int32_t KF_UP_BIT = int32_t(1u << 31); // key data: key being released

inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_ENABLE = 0x000A;
inline constexpr uint32_t WM_SETREDRAW = 0x000B;
inline constexpr uint32_t WM_SETTEXT = 0x000C;
inline constexpr uint32_t WM_GETTEXT = 0x000D;
inline constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_MOUSEACTIVATE = 0x0021;
inline constexpr uint32_t WM_SETFONT = 0x0030;
inline constexpr uint32_t WM_GETFONT = 0x0031;
inline constexpr uint32_t WM_CONTEXTMENU = 0x007B;
inline constexpr uint32_t WM_NCHITTEST = 0x0084;
inline constexpr uint32_t WM_GETDLGCODE = 0x0087;
inline constexpr uint32_t WM_KEYFIRST = 0x0100;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_DEADCHAR = 0x0103;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_SYSCHAR = 0x0106;
inline constexpr uint32_t WM_KEYLAST = 0x0109;
inline constexpr uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
inline constexpr uint32_t WM_IME_ENDCOMPOSITION = 0x010E;
inline constexpr uint32_t WM_IME_COMPOSITION = 0x010F;
inline constexpr uint32_t WM_COMMAND = 0x0111;
// What WM_IME_COMPOSITION reports (LParam). With GCS_RESULTSTR a non-zero WParam points to the
// composed result, zero-terminated UTF-16, valid while the message is handled; a control that
// takes it answers 1 and the host then sends no characters for it. With WParam 0 the result
// follows as WM_CHAR messages.
inline constexpr intptr_t GCS_COMPSTR = 0x0008;
inline constexpr intptr_t GCS_CURSORPOS = 0x0080; // with GCS_COMPSTR: the cursor inside it moved
inline constexpr intptr_t GCS_RESULTSTR = 0x0800;

inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_HSCROLL = 0x0114;
inline constexpr uint32_t WM_VSCROLL = 0x0115;
inline constexpr uint32_t WM_MOUSEFIRST = 0x0200;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t WM_XBUTTONDOWN = 0x020B;
inline constexpr uint32_t WM_XBUTTONUP = 0x020C;
inline constexpr uint32_t WM_XBUTTONDBLCLK = 0x020D;
inline constexpr uint32_t WM_MOUSEHWHEEL = 0x020E;
inline constexpr uint32_t WM_MOUSELAST = 0x020E;
inline constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
inline constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
inline constexpr uint32_t WM_CUT = 0x0300;
inline constexpr uint32_t WM_COPY = 0x0301;
inline constexpr uint32_t WM_PASTE = 0x0302;
inline constexpr uint32_t WM_CLEAR = 0x0303;
inline constexpr uint32_t WM_UNDO = 0x0304;
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_APP = 0x8000;

// Control messages (the component framework's own).
inline constexpr uint32_t CM_BASE = 0xB000;
inline constexpr uint32_t CM_PARENTFONTCHANGED = CM_BASE + 0x08;
inline constexpr uint32_t CM_PARENTCOLORCHANGED = CM_BASE + 0x09;
inline constexpr uint32_t CM_VISIBLECHANGED = CM_BASE + 0x0B;
inline constexpr uint32_t CM_ENABLEDCHANGED = CM_BASE + 0x0C;
inline constexpr uint32_t CM_COLORCHANGED = CM_BASE + 0x0D;
inline constexpr uint32_t CM_FONTCHANGED = CM_BASE + 0x0E;
inline constexpr uint32_t CM_CURSORCHANGED = CM_BASE + 0x0F;
inline constexpr uint32_t CM_CTL3DCHANGED = CM_BASE + 0x10;
inline constexpr uint32_t CM_PARENTCTL3DCHANGED = CM_BASE + 0x11;
inline constexpr uint32_t CM_TEXTCHANGED = CM_BASE + 0x12;
inline constexpr uint32_t CM_MOUSEENTER = CM_BASE + 0x13;
inline constexpr uint32_t CM_MOUSELEAVE = CM_BASE + 0x14;
inline constexpr uint32_t CM_SHOWHINTCHANGED = CM_BASE + 0x22;
inline constexpr uint32_t CM_PARENTSHOWHINTCHANGED = CM_BASE + 0x23;
inline constexpr uint32_t CM_BIDIMODECHANGED = CM_BASE + 0x3C;
inline constexpr uint32_t CM_PARENTBIDIMODECHANGED = CM_BASE + 0x3D;

// Scroll-bar request codes (low word of WParam of WM_HSCROLL / WM_VSCROLL; the position is the high word).
inline constexpr uint16_t SB_LINEUP = 0, SB_LINELEFT = 0;
inline constexpr uint16_t SB_LINEDOWN = 1, SB_LINERIGHT = 1;
inline constexpr uint16_t SB_PAGEUP = 2, SB_PAGELEFT = 2;
inline constexpr uint16_t SB_PAGEDOWN = 3, SB_PAGERIGHT = 3;
inline constexpr uint16_t SB_THUMBPOSITION = 4;
inline constexpr uint16_t SB_THUMBTRACK = 5;
inline constexpr uint16_t SB_TOP = 6, SB_LEFT = 6;
inline constexpr uint16_t SB_BOTTOM = 7, SB_RIGHT = 7;
inline constexpr uint16_t SB_ENDSCROLL = 8;
// Scroll bars.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_BOTH = 3;

// Hit-test codes (low word of WM_SETCURSOR's LParam).
inline constexpr uint16_t HTNOWHERE = 0;
inline constexpr uint16_t HTCLIENT = 1;
inline constexpr uint16_t HTHSCROLL = 6;
inline constexpr uint16_t HTVSCROLL = 7;
inline constexpr uint16_t HTBORDER = 18;

// WM_GETDLGCODE answers.
inline constexpr intptr_t DLGC_WANTARROWS = 0x0001;
inline constexpr intptr_t DLGC_WANTTAB = 0x0002;
inline constexpr intptr_t DLGC_WANTALLKEYS = 0x0004;
inline constexpr intptr_t DLGC_WANTMESSAGE = 0x0004;
inline constexpr intptr_t DLGC_HASSETSEL = 0x0008;
inline constexpr intptr_t DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr intptr_t DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr intptr_t DLGC_RADIOBUTTON = 0x0040;
inline constexpr intptr_t DLGC_WANTCHARS = 0x0080;
inline constexpr intptr_t DLGC_STATIC = 0x0100;
inline constexpr intptr_t DLGC_BUTTON = 0x2000;

// Mouse-message key flags (WParam of mouse messages, low word of WParam of the wheel message).
inline constexpr uintptr_t MK_LBUTTON = 0x0001;
inline constexpr uintptr_t MK_RBUTTON = 0x0002;
inline constexpr uintptr_t MK_SHIFT = 0x0004;
inline constexpr uintptr_t MK_CONTROL = 0x0008;
inline constexpr uintptr_t MK_MBUTTON = 0x0010;
inline constexpr int WHEEL_DELTA = 120;

// LParam packing of points: X in the low 16 bits, Y in the high 16 bits.
constexpr intptr_t MakeLParam(int32_t low, int32_t high) noexcept {
    return intptr_t(int32_t((uint32_t(high) & 0xFFFF) << 16 | (uint32_t(low) & 0xFFFF)));
}
constexpr uintptr_t MakeWParam(int32_t low, int32_t high) noexcept {
    return uintptr_t((uint32_t(high) & 0xFFFF) << 16 | (uint32_t(low) & 0xFFFF));
}
constexpr uint16_t LoWord(uintptr_t v) noexcept {
    return uint16_t(v & 0xFFFF);
}
constexpr uint16_t HiWord(uintptr_t v) noexcept {
    return uint16_t((v >> 16) & 0xFFFF);
}
// The coordinates as unsigned 16-bit values (a negative coordinate reads as 32768 or more).
constexpr uint16_t LParamXUnsigned(intptr_t lp) noexcept {
    return LoWord(uintptr_t(lp));
}
constexpr uint16_t LParamYUnsigned(intptr_t lp) noexcept {
    return HiWord(uintptr_t(lp));
}
// The coordinates sign-extended, as they must be read while the mouse is captured and outside.
constexpr int16_t LParamX(intptr_t lp) noexcept {
    return int16_t(LoWord(uintptr_t(lp)));
}
constexpr int16_t LParamY(intptr_t lp) noexcept {
    return int16_t(HiWord(uintptr_t(lp)));
}

// Mouse key flags for a shift state, and the shift state from key data (Alt, bit 29) plus the carried state.
uintptr_t MouseKeyFlags(TShiftState shift) noexcept;
TShiftState KeyDataToShiftState(int32_t keyData, TShiftState carried) noexcept;

// Messages as a host builds them. Mouse: client coordinates. Wheel: delta in WHEEL_DELTA units,
// screen coordinates. Keys: key data with the Alt bit (and the up bit for key-up messages).
TMessage MouseMessage(uint32_t msg, int32_t x, int32_t y, TShiftState shift = {});
TMessage WheelMessage(int32_t delta, int32_t screenX, int32_t screenY, TShiftState shift = {});
TMessage KeyMessage(uint32_t msg, uint16_t key, TShiftState shift = {});
TMessage ScrollMessage(uint32_t msg, uint16_t code, uint16_t position = 0);

// Virtual-key codes.
inline constexpr uint16_t VK_LBUTTON = 1, VK_RBUTTON = 2, VK_CANCEL = 3, VK_MBUTTON = 4;
inline constexpr uint16_t VK_BACK = 8, VK_TAB = 9, VK_CLEAR = 12, VK_RETURN = 13;
inline constexpr uint16_t VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18, VK_PAUSE = 19, VK_CAPITAL = 20;
inline constexpr uint16_t VK_ESCAPE = 27, VK_SPACE = 32;
inline constexpr uint16_t VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36;
inline constexpr uint16_t VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;
inline constexpr uint16_t VK_SELECT = 41, VK_PRINT = 42, VK_EXECUTE = 43, VK_SNAPSHOT = 44;
inline constexpr uint16_t VK_INSERT = 45, VK_DELETE = 46, VK_HELP = 47;
// Digits and letters are their ASCII codes: VK_0..VK_9 = 48..57, VK_A..VK_Z = 65..90.
inline constexpr uint16_t VK_0 = '0', VK_1 = '1', VK_2 = '2', VK_3 = '3', VK_4 = '4';
inline constexpr uint16_t VK_5 = '5', VK_6 = '6', VK_7 = '7', VK_8 = '8', VK_9 = '9';
inline constexpr uint16_t VK_A = 'A', VK_B = 'B', VK_C = 'C', VK_D = 'D', VK_E = 'E', VK_F = 'F';
inline constexpr uint16_t VK_G = 'G', VK_H = 'H', VK_I = 'I', VK_J = 'J', VK_K = 'K', VK_L = 'L';
inline constexpr uint16_t VK_M = 'M', VK_N = 'N', VK_O = 'O', VK_P = 'P', VK_Q = 'Q', VK_R = 'R';
inline constexpr uint16_t VK_S = 'S', VK_T = 'T', VK_U = 'U', VK_V = 'V', VK_W = 'W', VK_X = 'X';
inline constexpr uint16_t VK_Y = 'Y', VK_Z = 'Z';
inline constexpr uint16_t VK_LWIN = 91, VK_RWIN = 92, VK_APPS = 93;
inline constexpr uint16_t VK_NUMPAD0 = 96, VK_NUMPAD9 = 105;
inline constexpr uint16_t VK_MULTIPLY = 106, VK_ADD = 107, VK_SEPARATOR = 108, VK_SUBTRACT = 109;
inline constexpr uint16_t VK_DECIMAL = 110, VK_DIVIDE = 111;
inline constexpr uint16_t VK_F1 = 112, VK_F2 = 113, VK_F3 = 114, VK_F4 = 115, VK_F5 = 116, VK_F6 = 117;
inline constexpr uint16_t VK_F7 = 118, VK_F8 = 119, VK_F9 = 120, VK_F10 = 121, VK_F11 = 122, VK_F12 = 123;
inline constexpr uint16_t VK_F24 = 135;
inline constexpr uint16_t VK_NUMLOCK = 144, VK_SCROLL = 145;

} // namespace velin
