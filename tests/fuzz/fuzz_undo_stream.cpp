// Arbitrary bytes read as an undo stream into an editor holding a given text: a refused stream
// leaves an empty list and the text untouched; an accepted one can be undone and redone to the
// end, or is refused while applied, and the editor stays consistent throughout.
#include "editor/VelinEdit.h"
#include "platform/Streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace velin;

namespace {

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "fuzz_undo_stream: %s\n", What.c_str());
    std::abort();
}

void Check(TVelinEdit& Edit) {
    try {
        Edit.CheckIntegrity();
    } catch (const Exception& e) {
        Fail(std::string("integrity: ") + e.what());
    }
    if (std::string e = Edit.IParList()->CheckInvariants(); !e.empty()) Fail(e);
    if (Edit.UndoLevel() < 0 || Edit.UndoLevel() > Edit.UndoCount()) Fail("level outside the list");
    if (Edit.LockedCount() != 0) Fail("lock left held");
}

} // namespace

// Bytes 0-1: the number N of UTF-16 units of the editor's text (little-endian); byte 2: bit 0
// static styles; then the 2N bytes of the text, then the undo stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t units = size_t(data[0] | (data[1] << 8));
    if (3 + 2 * units > size) return 0;
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        const WideChar c = WideChar(data[3 + 2 * i] | (data[4 + 2 * i] << 8));
        text.push_back(c == 0 ? u' ' : c);
    }
    TVelinEdit edit(nullptr);
    edit.SetStaticFormat(data[2] & 1);
    edit.SetText(text.c_str());
    const UnicodeString before = edit.Text();

    TMemoryStream stream;
    const size_t at = 3 + 2 * units;
    if (size > at) stream.WriteBuffer(data + at, int64_t(size - at));
    stream.SetPosition(0);
    try {
        edit.LoadUndo(stream);
    } catch (const EReadError&) {
        if (edit.UndoCount() != 0 || edit.UndoTotalSize() != 0) Fail("refused stream left records");
        if (edit.Text() != before) Fail("refused stream changed the text");
        Check(edit);
        return 0;
    }
    Check(edit);
    // Every group undone, then redone; a record that does not fit the text empties the list.
    try {
        for (int guard = 0; edit.CanUndo(); ++guard) {
            if (guard > 100000) Fail("undo does not end");
            edit.Undo();
            Check(edit);
        }
        for (int guard = 0; edit.CanRedo(); ++guard) {
            if (guard > 100000) Fail("redo does not end");
            edit.Redo();
            Check(edit);
        }
    } catch (const EReadError&) {
        if (edit.UndoCount() != 0) Fail("refused record left the list");
    }
    Check(edit);
    return 0;
}
