// The on-the-fly decoding and encoding streams agree with the encodings' whole-text conversions,
// whatever the text and however the reads and writes are cut.
#include "support/EncodedStreams.h"

#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace velin;

namespace {

// Drives the two streams over generated input and compares every result with what GetString or
// GetBytes gives for the same input in one call, so the whole-text conversion is the reference and
// no expected output is written by hand. The two random tests walk this table by round modulo its
// six entries: 24 rounds give each encoding two large inputs and then two small ones. The last
// test instead places chosen sequences at exact byte offsets.
const TEncoding* const kEncodings[] = {TEncoding::UTF8(),    TEncoding::Default(),
                                       TEncoding::Unicode(), TEncoding::BigEndianUnicode(),
                                       TEncoding::ASCII(),   TEncoding::Windows1252()};

// Mostly ASCII with runs of multi-byte UTF-8, and now and then a byte that breaks it.
TBytes RandomBytes(std::mt19937& Rng, size_t Size, bool Valid) {
    const char* pieces[] = {"abcdefghijklmnopq", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e", "\r\n", "z"};
    TBytes bytes;
    while (bytes.size() < Size) {
        const char* p = pieces[Rng() % std::size(pieces)];
        bytes.insert(bytes.end(), p, p + std::strlen(p));
        // The extra byte (0x80 to 0xFF) lands between complete pieces, so no neighbour can make it
        // part of a well-formed sequence.
        if (!Valid && Rng() % 50 == 0) bytes.push_back(uint8_t(0x80 + Rng() % 0x80));
    }
    return bytes;
}

} // namespace

TEST(EncodedStreams, DecodingInPiecesEqualsDecodingWhole) {
    // The fixed seed makes a failing round repeatable; an added or removed rng() call changes all
    // the data after it.
    std::mt19937 rng(11);
    for (int round = 0; round < 24; ++round) {
        const TEncoding* encoding = kEncodings[round % std::size(kEncodings)];
        const TBytes bytes = RandomBytes(rng, round < 12 ? 200000 : rng() % 300, round % 3 != 0);
        SCOPED_TRACE(testing::Message() << "round " << round << " " << Utf16ToUtf8(encoding->EncodingName()));
        const UnicodeString whole = encoding->GetString(bytes);
        TDecodingStream stream(bytes.data(), bytes.size(), encoding);
        // Default is the one encoding whose decoder depends on the content, so the expected
        // DecodedAs is worked out from the bytes.
        const bool fallsBack =
            encoding == TEncoding::Default() && !TEncoding::IsValidUtf8(bytes.data(), bytes.size());
        EXPECT_EQ(fallsBack ? TEncoding::Windows1252() : encoding, stream.DecodedAs());
        // Sizes and positions count bytes of UTF-16, two per unit, and the size must be right
        // before anything is read.
        EXPECT_EQ(int64_t(whole.size() * 2), stream.Size());
        std::string got;
        char block[1000];
        for (;;) {
            // Requests run from 1 to 1000 bytes, and odd ones split a unit between two reads.
            const int64_t n = stream.Read(block, 1 + rng() % sizeof block);
            if (n == 0) break;
            got.append(block, size_t(n));
        }
        // Must stop the test on a mismatch, because the memcmp below reads got.size() bytes from
        // whole.
        ASSERT_EQ(whole.size() * 2, got.size());
        EXPECT_EQ(0, std::memcmp(whole.data(), got.data(), got.size()));
        // Back to a character in the middle, decoded again from the start.
        const int64_t middle = int64_t(whole.size() / 2) * 2;
        // Halving before doubling keeps the offset on a unit: 7 units give byte 6, which is unit
        // 3.
        EXPECT_EQ(middle, stream.Seek(middle, soBeginning));
        WideChar unit = 0;
        // False just for empty text, which has no unit to read back.
        if (middle < stream.Size()) {
            ASSERT_EQ(2, stream.Read(&unit, 2));
            EXPECT_EQ(whole[size_t(middle / 2)], unit);
        }
    }
}

TEST(EncodedStreams, EncodingInPiecesEqualsEncodingWhole) {
    std::mt19937 rng(12);
    // The surrogate halves are drawn independently, so they turn up paired, reversed and alone;
    // 0x7FF and 0x800 lie on either side of UTF-8's step from two bytes to three.
    const WideChar samples[] = {u'a', u' ', 0xE9, 0x20AC, 0xD834, 0xDD1E, 0x7FF, 0x800, 0xFFFF, 0x81};
    for (int round = 0; round < 24; ++round) {
        const TEncoding* encoding = kEncodings[round % std::size(kEncodings)];
        UnicodeString text(round < 12 ? 70000 : rng() % 100, u'x');
        for (WideChar& c : text)
            if (rng() % 4 == 0) c = samples[rng() % std::size(samples)];
        SCOPED_TRACE(testing::Message() << "round " << round << " " << Utf16ToUtf8(encoding->EncodingName()));
        TMemoryStream out;
        TEncodingStream stream(out, encoding);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        size_t done = 0;
        while (done < text.size() * 2) {
            // The cap keeps the last write inside the text; odd lengths cut a unit in half.
            const size_t n = std::min<size_t>(1 + rng() % 5000, text.size() * 2 - done);
            stream.WriteBuffer(bytes + done, int64_t(n));
            done += n;
        }
        // Output is compared only after this call, since a write may end in half a unit or a high
        // surrogate whose encoding depends on what follows.
        stream.Finish();
        EXPECT_EQ(encoding->GetBytes(text), out.Bytes());
    }
}

TEST(EncodedStreams, ASequenceAcrossAPieceBoundaryDecodesAsInTheWhole) {
    // Small reads go through the stream's 64 KB pieces; reads of 64 KB decode 32 K-byte pieces
    // straight into the reader's buffer. Each sequence is placed across either cut.
    const std::string sequences[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e",
                                     // ill-formed: cut short, overlong, a long run of continuations
                                     "\xe2\x82", "\xe0\x80\x80", "\x80\x80\x80\x80\x80", "\xf0\x9d\x84"};
    // The loops make 232 cases.
    for (const std::string& sequence : sequences)
        for (size_t boundary : {size_t(32768), size_t(65536)})
            for (size_t before = 1; before <= sequence.size() + 1; ++before)
                for (const TEncoding* encoding : {TEncoding::UTF8(), TEncoding::Default()})
                    for (int64_t readSize : {1000, 65536}) {
                        SCOPED_TRACE(testing::Message()
                                     << "sequence of " << sequence.size() << " bytes, " << before
                                     << " before " << boundary << ", reads of " << readSize << ", "
                                     << Utf16ToUtf8(encoding->EncodingName()));
                        // With a three-byte sequence and a cut at 65536, before = 1 leaves only
                        // its lead byte ahead of the cut, 3 ends it exactly there, and 4 puts one
                        // 'b' between its end and the cut.
                        std::string text(boundary - before, 'a');
                        text += sequence;
                        // The 70000 letters exceed a 64 KB piece, so the second copy is decoded in
                        // a later piece than the first.
                        text += std::string(70000, 'b') + sequence + "c";
                        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
                        const UnicodeString whole = encoding->GetString(bytes, text.size());
                        TDecodingStream stream(bytes, text.size(), encoding);
                        // Guards the buffer below: the loop asks for readSize whatever room is
                        // left, so only the stream's end limits what is written.
                        ASSERT_EQ(int64_t(whole.size() * 2), stream.Size());
                        UnicodeString got(whole.size() + 1, u'\0');
                        int64_t done = 0;
                        for (int64_t n;
                             (n = stream.Read(reinterpret_cast<uint8_t*>(got.data()) + done, readSize)) > 0;)
                            done += n;
                        ASSERT_EQ(int64_t(whole.size() * 2), done);
                        got.resize(whole.size());
                        EXPECT_EQ(whole, got);
                    }
}
