// Arbitrary strings laid into a highlighted editor as text with attributes: a value refused leaves
// the text, its attributes and the selection as they were; any value leaves the editor consistent.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "support/AttributeDump.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace velin;

namespace {

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "fuzz_dyn_text: %s\n", What.c_str());
    std::abort();
}

void CheckEditor(TVelinEdit& Edit, const char* When) {
    try {
        Edit.CheckIntegrity();
    } catch (const Exception& e) {
        Fail(std::string(When) + ": " + e.what());
    }
    if (Edit.LockedCount() != 0) Fail(std::string(When) + ": still locked");
}

} // namespace

// Byte 0: bit 0 static styles, bit 1 trailing-blank removal, bit 2 a collapsible section in the
// text, folded with bit 3. Bytes 1 and 2: the start and stop of the range (scaled over the text,
// 255 beyond it). The rest: the string, UTF-16 little-endian.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static bool installed = [] {
        headless::InstallHeadlessBackEnd();
        return true;
    }();
    (void)installed;
    const uint8_t flags = data[0];
    TVelinEdit edit(nullptr);
    edit.SetWordWrap(false);
    edit.SetStaticFormat(flags & 1);
    if (flags & 2) {
        TVelinEditOptions options = edit.Options();
        options.Include(veoDiscardTrailingSpaces);
        edit.SetOptions(options);
    }
    edit.SetText(u"int a = 1;  \r\n\x02"
                 u"bold\x02 text\r\n\r\n  last line\t");
    edit.SetDynStyle(2, 9, TVelinFontStyles{vfsBold}, false, 4, 0, 255, vesClNone, false);
    if (flags & 4) {
        edit.SetDynStyle(5, 30, TVelinFontStyles{}, true, 5, 0, vesClNone, 255, true);
        if (flags & 8) {
            edit.SetSelStart(6);
            edit.CollapseSel();
        }
    }
    edit.SetSelStart(20);
    edit.SetSelLength(-7);
    CheckEditor(edit, "set-up");

    auto position = [&](uint8_t b) { return b == 255 ? 1000 : int32_t(b) * edit.CharCount() / 254; };
    const int32_t start = position(data[1]), stop = position(data[2]);
    UnicodeString value;
    for (size_t i = 3; i + 1 < size; i += 2) value.push_back(WideChar(data[i] | (data[i + 1] << 8)));

    const UnicodeString text = edit.Text();
    const std::string dump = DumpHighlight(*edit.IParList());
    try {
        edit.SetDynText(start, stop, value);
    } catch (const EVelinInternalError&) {
        CheckEditor(edit, "after a refused value");
        if (edit.Text() != text) Fail("a refused value changed the text");
        if (DumpHighlight(*edit.IParList()) != dump) Fail("a refused value changed the attributes");
        if (edit.SelStart() != 20 || edit.SelLength() != -7) Fail("a refused value moved the selection");
        return 0;
    }
    CheckEditor(edit, "after an accepted value");
    // What was accepted reads back as a transfer that is accepted again.
    const UnicodeString whole = edit.Text();
    const UnicodeString again = edit.DynText(0, edit.CharCount());
    try {
        edit.SetDynText(0, edit.CharCount(), again);
    } catch (const Exception& e) {
        Fail(std::string("the editor's own transfer was refused: ") + e.what());
    }
    CheckEditor(edit, "after its own transfer");
    if (edit.Text() != whole) Fail("the editor's own transfer changed the text");
    return 0;
}
