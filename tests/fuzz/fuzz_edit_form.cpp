// Arbitrary bytes as the form stream of a whole editor, read into an editor owned by a form that
// holds the components its references name. The only outcome besides success is one of the
// library's exceptions; either way the editor ends neither loading nor reading, passes
// CheckIntegrity, writes a stream that reads back into another editor with the same text (and
// from there on the same bytes), and lays out and paints in a window.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessWindowHost.h"
#include "platform/Menus.h"
#include "platform/Properties.h"
#include "platform/Streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace velin;

namespace {

[[noreturn]] void Fail(const char* What) {
    std::fprintf(stderr, "fuzz_edit_form: %s\n", What);
    std::abort();
}

class TInputStream : public TMemoryStream {
public:
    TInputStream(const uint8_t* data, size_t size) {
        WriteBuffer(data, int64_t(size));
        SetPosition(0);
    }
};

std::vector<uint8_t> Written(TComponent& C) {
    TMemoryStream stream;
    WriteComponent(stream, &C);
    std::vector<uint8_t> bytes(size_t(stream.Size()));
    std::memcpy(bytes.data(), stream.Memory(), bytes.size());
    return bytes;
}

// The references a stream written from a real editor names.
struct TForm {
    TComponent Form{nullptr};
    TForm() {
        (new TVelinHighlighter(&Form))->SetName(u"Highlighter1");
        (new TvesCollapseHandler(&Form))->SetName(u"Folding1");
        (new TPopupMenu(&Form))->SetName(u"Menu1");
    }
};

void CheckSettled(TVelinEdit& Edit) {
    if (Edit.ComponentState().Contains(csLoading) || Edit.ComponentState().Contains(csReading))
        Fail("still loading or reading");
    try {
        Edit.CheckIntegrity();
    } catch (const Exception&) {
        Fail("CheckIntegrity failed");
    }
    if (!Edit.IParList()->CheckInvariants().empty()) Fail("paragraph invariants");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool backEnd = (headless::InstallHeadlessBackEnd(), true);
    (void)backEnd;
    headless::InstallHeadlessBackEnd().Reset();
    TForm form;
    auto* edit = new TVelinEdit(&form.Form);
    // Reading stops background formatting from starting a thread in the window made below.
    edit->SetUpdateMode(umOnNeed);
    {
        TInputStream stream(data, size);
        try {
            ReadComponent(stream, edit);
        } catch (const Exception&) {
        }
    }
    CheckSettled(*edit);
    if (edit->UpdateMode() == umBackground) edit->SetUpdateMode(umOnNeed);

    // What was read is written and reads back into another editor, which writes what a third one
    // reads back and writes again. (Not always the first bytes: a property whose declared default
    // differs from its initial value, such as SelBackColor's -1, is not written when it holds that
    // default, and the editor that reads the stream keeps its initial value.)
    TForm second, third;
    auto* copy = new TVelinEdit(&second.Form);
    auto* again = new TVelinEdit(&third.Form);
    copy->SetUpdateMode(umOnNeed);
    again->SetUpdateMode(umOnNeed);
    const std::vector<uint8_t> first = Written(*edit);
    std::vector<uint8_t> fromCopy;
    try {
        TInputStream in(first.data(), first.size());
        ReadComponent(in, copy);
        CheckSettled(*copy);
        fromCopy = Written(*copy);
        TInputStream in2(fromCopy.data(), fromCopy.size());
        ReadComponent(in2, again);
    } catch (const Exception&) {
        Fail("what an editor wrote does not read back");
    }
    CheckSettled(*again);
    if (copy->Text() != edit->Text()) Fail("the text read back differs");
    if (Written(*again) != fromCopy) Fail("written again, the stream differs");
    delete copy;
    delete again;

    edit->SetBounds(0, 0, 200, 90);
    edit->HandleNeeded();
    edit->FormatNow(0, edit->ParagraphCount() - 1, false, false);
    headless::HeadlessHost(*edit).Paint();
    CheckSettled(*edit);
    return 0;
}
