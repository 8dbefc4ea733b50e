// Arbitrary bytes loaded as plain text into a paragraph list with every loading option, from a
// stream that may fail part-way: the list must satisfy its invariants after every load, hold no
// break or 0 inside a paragraph, and save back to the text it holds.
#include "platform/Streams.h"
#include "support/VESupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace velin;

namespace {

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "fuzz_text_loader: %s\n", What.c_str());
    std::abort();
}

// A memory stream that raises EReadError once FailAt bytes have been read (never when FailAt < 0).
class TFuzzStream : public TMemoryStream {
public:
    explicit TFuzzStream(int64_t FailAt) : fFailAt(FailAt) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        if (fFailAt >= 0) {
            if (Position() >= fFailAt) throw EReadError(u"fuzz failure");
            Count = std::min(Count, fFailAt - Position());
        }
        return TMemoryStream::Read(Buffer, Count);
    }

private:
    int64_t fFailAt;
};

} // namespace

// Byte 0: bit 0 the 8-bit mode, bit 1 trailing-blank removal, bit 2 static styles, bit 3 a NUL
// replacement (byte 1), bit 4 a stream failure after (byte 2 * 256) bytes, bit 5 start the text
// one byte into the stream. The text follows byte 2.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    const bool ascii = flags & 1, trim = flags & 2, styles = flags & 4;
    const WideChar replacement = (flags & 8) ? WideChar(data[1]) : WideChar(0);
    const int64_t failAt = (flags & 16) ? int64_t(data[2]) * 256 : -1;
    const int64_t start = (flags & 32) ? 1 : 0;

    TFuzzStream stream(failAt);
    if (start) stream.WriteBuffer("*", 1);
    stream.WriteBuffer(data + 3, int64_t(size - 3));
    stream.SetPosition(start);

    TParagraphsList list(3);
    list.SetStaticFormat(styles);
    list.CleanUp();
    TvesLineBreak lineBreak = vsbCRLF;
    try {
        list.LoadFromStream(
            stream, ascii, replacement, trim, lineBreak, [](TObject*) {}, 0);
    } catch (const EReadError&) {
        if (failAt < 0) Fail("read error from an intact stream");
    }
    if (std::string e = list.CheckInvariants(); !e.empty()) Fail(e);
    if (list.Count() < 1) Fail("no paragraph");
    std::u16string expected;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const UnicodeStringView text = vesParText(*list.ParPointers(i));
        for (WideChar c : text)
            if (c == 0 || c == 10 || c == 13) Fail("break or 0 inside paragraph " + std::to_string(i));
        if (trim && !text.empty() && (text.back() == u' ' || text.back() == u'\t')) Fail("blank kept");
        if (i > 0) expected += u"\r\n";
        expected += text;
    }
    if (int64_t(expected.size()) != list.fTextLen) Fail("text length");

    TMemoryStream saved;
    list.SaveToStream(saved, false, false, false, vsbCRLF, {}, 0);
    if (saved.Size() != int64_t(expected.size() * 2) ||
        (saved.Size() > 0 && std::memcmp(saved.Memory(), expected.data(), size_t(saved.Size())) != 0))
        Fail("saved text differs from the stored text");
    return 0;
}
