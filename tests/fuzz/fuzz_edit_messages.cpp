// Arbitrary bytes as host messages to a live headless editor holding a highlighted text: byte 0
// picks the update mode, word wrap and static styles; then each 9 bytes are one message (an index
// into the message numbers the platform defines, then WParam and LParam, 32 bits little-endian
// each, LParam sign-extended; the paint messages' device context is none or the window's own). After every
// message the editor passes CheckIntegrity and its caret and selection lie inside the text.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessDispatcher.h"
#include "headless/HeadlessWindowHost.h"
#include "platform/Messages.h"
#include "platform/Strings.h"
#include "support/FormatThread.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>

using namespace velin;

namespace {

const uint32_t kMessages[] = {
    WM_NULL,
    WM_CREATE,
    WM_DESTROY,
    WM_MOVE,
    WM_SIZE,
    WM_ACTIVATE,
    WM_SETFOCUS,
    WM_KILLFOCUS,
    WM_ENABLE,
    WM_SETREDRAW,
    WM_SETTEXT,
    WM_GETTEXT,
    WM_GETTEXTLENGTH,
    WM_PAINT,
    WM_CLOSE,
    WM_ERASEBKGND,
    WM_SHOWWINDOW,
    WM_SETCURSOR,
    WM_MOUSEACTIVATE,
    WM_SETFONT,
    WM_GETFONT,
    WM_CONTEXTMENU,
    WM_NCHITTEST,
    WM_GETDLGCODE,
    WM_KEYDOWN,
    WM_KEYUP,
    WM_CHAR,
    WM_DEADCHAR,
    WM_SYSKEYDOWN,
    WM_SYSKEYUP,
    WM_SYSCHAR,
    WM_IME_STARTCOMPOSITION,
    WM_IME_ENDCOMPOSITION,
    WM_IME_COMPOSITION,
    WM_COMMAND,
    WM_TIMER,
    WM_HSCROLL,
    WM_VSCROLL,
    WM_MOUSEMOVE,
    WM_LBUTTONDOWN,
    WM_LBUTTONUP,
    WM_LBUTTONDBLCLK,
    WM_RBUTTONDOWN,
    WM_RBUTTONUP,
    WM_RBUTTONDBLCLK,
    WM_MBUTTONDOWN,
    WM_MBUTTONUP,
    WM_MBUTTONDBLCLK,
    WM_MOUSEWHEEL,
    WM_XBUTTONDOWN,
    WM_XBUTTONUP,
    WM_XBUTTONDBLCLK,
    WM_MOUSEHWHEEL,
    WM_CAPTURECHANGED,
    WM_MOUSELEAVE,
    WM_CUT,
    WM_COPY,
    WM_PASTE,
    WM_CLEAR,
    WM_UNDO,
    VEUpdateBkg,
    WM_USER,
    WM_APP,
    CM_PARENTFONTCHANGED,
    CM_PARENTCOLORCHANGED,
    CM_VISIBLECHANGED,
    CM_ENABLEDCHANGED,
    CM_COLORCHANGED,
    CM_FONTCHANGED,
    CM_CURSORCHANGED,
    CM_CTL3DCHANGED,
    CM_PARENTCTL3DCHANGED,
    CM_TEXTCHANGED,
    CM_MOUSEENTER,
    CM_MOUSELEAVE,
    CM_SHOWHINTCHANGED,
    CM_PARENTSHOWHINTCHANGED,
    CM_BIDIMODECHANGED,
    CM_PARENTBIDIMODECHANGED,
};

const char* const kKeys[] = {"if=3,1,1,0,536870911,255,0,0,", "int=3,1,5,0,536870911,128,0,0,"};
const char* const kRanges[] = {"\"|\"=1,0,2,0,536870911,32768,1,0,0,",
                               "/*|*/=1,2,3,0,536870911,8421504,0,0,0,"};

[[noreturn]] void Fail(const char* What, size_t Message) {
    std::fprintf(stderr, "fuzz_edit_messages: %s after message %zu\n", What, Message);
    std::abort();
}

// The event loop of the run: a handler that waits for what comes next (the auto-scroll loop waits
// for the button's release) gets the next message of the input, and once the input is used up,
// the mouse buttons are let go.
class TInputLoop : public headless::THeadlessDispatcher {
public:
    std::function<bool()> DeliverNext; // false when the input is used up
    std::function<void()> ReleaseButtons;
    int ProcessMessages() override {
        const int ran = THeadlessDispatcher::ProcessMessages();
        if (DeliverNext && DeliverNext()) return ran + 1;
        if (ReleaseButtons) ReleaseButtons();
        return ran + 1;
    }
};

uint32_t Word32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void LoadLists(TVelinEdit& Edit) {
    TStringList keywords, ranges;
    for (const char* k : kKeys) keywords.Add(UnicodeString(k, k + std::char_traits<char>::length(k)));
    for (const char* r : kRanges) ranges.Add(UnicodeString(r, r + std::char_traits<char>::length(r)));
    Edit.Keywords()->LoadFromIniStrings(&keywords);
    Edit.StartStopKeys()->LoadFromIniStrings(&ranges);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool backEnd = (headless::InstallHeadlessBackEnd(), true);
    (void)backEnd;
    if (size < 1) return 0;
    headless::InstallHeadlessBackEnd().Reset();
    TInputLoop dispatcher;
    TGuiDispatcherScope scope(dispatcher);
    {
        TVelinEdit edit(nullptr);
        LoadLists(edit);
        edit.SetUpdateMode(TveUpdateMode(data[0] % 3));
        edit.SetWordWrap((data[0] & 4) != 0);
        edit.SetStaticFormat((data[0] & 8) != 0);
        edit.SetBounds(0, 0, 200, 90);
        edit.HandleNeeded();
        edit.SetText(
            u"int x = 1; /* if\r\nstill */ \"str\" if\r\n\tTODO a long line that wraps around\r\n\r\nend");
        auto check = [&](size_t Message) {
            try {
                edit.CheckIntegrity();
            } catch (const Exception&) {
                Fail("CheckIntegrity failed", Message);
            }
            if (edit.SelStart() < 0 || edit.SelStart() > edit.CharCount())
                Fail("caret outside the text", Message);
            const int32_t other = edit.SelStart() + edit.SelLength();
            if (other < 0 || other > edit.CharCount()) Fail("selection outside the text", Message);
            if (edit.LockedCount() != 0) Fail("update lock left", Message);
        };
        size_t n = 0;
        size_t at = 1;
        auto deliver = [&]() -> bool {
            if (at + 9 > size) return false;
            const uint8_t* const bytes = data + at;
            at += 9;
            const size_t index = n++;
            TMessage m;
            m.Msg = kMessages[bytes[0] % std::size(kMessages)];
            m.WParam = uintptr_t(Word32(bytes + 1));
            m.LParam = intptr_t(int32_t(Word32(bytes + 5)));
            if (bytes[0] & 0x80) m.Shift = TShiftState{ssShift};
            // These two carry a device context in WParam, as a host or a parent passes it: none
            // (the window's own paint) or the window's surface, never an arbitrary address.
            if (m.Msg == WM_PAINT || m.Msg == WM_ERASEBKGND)
                m.WParam =
                    (m.WParam & 1) ? reinterpret_cast<uintptr_t>(&headless::HeadlessHost(edit).Surface()) : 0;
            // A composition's result comes as a pointer to its text: a composed string made of the
            // message's bytes, or none.
            UnicodeString composed;
            if (m.Msg == WM_IME_COMPOSITION && (m.LParam & GCS_RESULTSTR) && m.WParam != 0) {
                for (int k = 0; k < 3; ++k) composed.push_back(WideChar(bytes[1 + k]));
                m.WParam = reinterpret_cast<uintptr_t>(composed.c_str());
            }
            try {
                headless::HeadlessHost(edit).Send(m);
            } catch (const Exception&) {
                // A handler may refuse what it is given; the editor must stay consistent.
            }
            check(index);
            return true;
        };
        dispatcher.DeliverNext = deliver;
        dispatcher.ReleaseButtons = [&] {
            for (uint32_t up : {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP})
                headless::HeadlessHost(edit).Send(MouseMessage(up, 0, 0, {}));
        };
        while (deliver())
            if (n % 8 == 7) dispatcher.Pump();
        dispatcher.DeliverNext = nullptr;
        edit.FormatNow(0, edit.ParagraphCount() - 1, false, false);
        check(n);
        headless::HeadlessHost(edit).Paint();
        check(n);
        edit.Finalize();
    }
    return 0;
}
