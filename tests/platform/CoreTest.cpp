// Exceptions, integer conversion, rounding, sets and the component model's ownership.
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/IniFiles.h"
#include "platform/Set.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

using namespace velin;

// Exercises the basic pieces of the platform layer, mostly by comparing small inputs with exact
// results: error texts, number parsing and rounding, UTF conversion, bit sets, component
// ownership, streams, character buffers, bulk memory and the tick clock. Two pieces of state
// outlive a test: gLog, to which each TLogged destructor appends and which the ownership test
// clears before use, and the tick source, which the clock test puts back. TClaimingStream serves
// both tests that feed a false size to code reading a stream to its end.
TEST(Exceptions, CarryTheirTextInBothEncodings) {
    EListError e;
    EXPECT_EQ(e.Message(), u"List index out of bounds");
    EXPECT_STREQ(e.what(), "List index out of bounds");
    Exception accented(u"caf\u00e9");
    // what() gives UTF-8, so the single unit U+00E9 comes out as the two bytes C3 A9.
    EXPECT_STREQ(accented.what(), "caf\xc3\xa9");
}

TEST(StrToInt, AcceptsThePlatformGrammarAndRejectsTheRest) {
    struct Case {
        const char16_t* text;
        bool ok;
        int32_t value;
    };
    // Hexadecimal is read as a 32-bit pattern, so $FFFFFFFF is -1, while decimal must fit the
    // signed range and 2147483648 is refused. A ninth hex digit, as in $100000000, is too many.
    // Blanks may surround the number but not split it, and a sign or prefix alone is no number.
    const Case cases[] = {
        {u"0", true, 0},
        {u" 42 ", true, 42},
        {u"-16777211", true, -16777211},
        {u"+7", true, 7},
        {u"536870911", true, 536870911},
        {u"$FF", true, 255},
        {u"0x1F", true, 31},
        {u"$FFFFFFFF", true, -1},
        {u"2147483647", true, 2147483647},
        {u"-2147483648", true, INT32_MIN},
        {u"2147483648", false, 0},
        {u"", false, 0},
        {u"  ", false, 0},
        {u"12a", false, 0},
        {u"-", false, 0},
        {u"$", false, 0},
        {u"1 2", false, 0},
        {u"$100000000", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        int32_t v = 0;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok);
        // After a refusal only the return value is checked; what v then holds is left open.
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    try {
        StrToInt(u"x1");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'x1' is not a valid integer value");
    }
}

TEST(Round, HalvesGoToTheEvenNeighbour) {
    // A tie goes to the even side, so 1.5 and 2.5 both give 2; 2.51 is no tie and goes to the
    // nearer 3.
    EXPECT_EQ(Round(0.5), 0);
    EXPECT_EQ(Round(1.5), 2);
    EXPECT_EQ(Round(2.5), 2);
    EXPECT_EQ(Round(-2.5), -2);
    EXPECT_EQ(Round(2.51), 3);
    // Trunc drops the fraction toward zero, so -2.7 gives -2 and not -3.
    EXPECT_EQ(Trunc(-2.7), -2);
}

TEST(Utf, RoundTripsAndReplacesIllFormedInput) {
    std::string s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
    // FF can't start a sequence and the final C3 lacks its second byte; each becomes one U+FFFD.
    // The literal is split because a hex escape would otherwise take the 'a' as another digit.
    EXPECT_EQ(Utf8ToUtf16("\xff"
                          "a\xc3"),
              u"\uFFFDa\uFFFD");
    EXPECT_EQ(Utf16ToUtf8(UnicodeString(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

enum TColorBit { cbRed, cbGreen, cbBlue, cb8 = 8 };
TEST(Set, BitNIsValueNAndWidthFollowsTheRange) {
    using Small = TSet<TColorBit, cbBlue>;
    using Wide = TSet<TColorBit, cb8>;
    // Values 0 to 2 fit one byte, but value 8 needs a ninth bit and so a second byte.
    static_assert(sizeof(Small) == 1 && sizeof(Wide) == 2);
    Small s{cbRed, cbBlue};
    // cbRed is bit 0 and cbBlue bit 2, so 1 + 4 = 5.
    EXPECT_EQ(s.Bits(), 5);
    EXPECT_TRUE(s.Contains(cbBlue));
    EXPECT_FALSE(s.Contains(cbGreen));
    EXPECT_EQ((s - Small{cbRed}).Bits(), 4);
    EXPECT_TRUE(Small{cbRed}.SubsetOf(s));
    // Bits above the highest value are masked off: of 0xFF only bits 0 to 2 remain, which is 7.
    EXPECT_EQ(Small::FromBits(0xFF).Bits(), 7);
}

namespace {
std::vector<std::string> gLog;

// A component that writes its tag to gLog when destroyed and can point at another component it
// doesn't own. The log shows destruction order, and fRef shows whether removal notices arrive.
class TLogged : public TComponent {
public:
    TLogged(TComponent* owner, std::string tag) : TComponent(owner), fTagText(std::move(tag)) {}
    ~TLogged() override { gLog.push_back("free " + fTagText); }
    TComponent* fRef = nullptr;
    // Registering with c is what makes c report its own destruction here; without it fRef would
    // dangle once c is gone, since neither owns the other.
    void Refer(TComponent* c) {
        fRef = c;
        c->FreeNotification(this);
    }

protected:
    void Notification(TComponent* c, TOperation op) override {
        TComponent::Notification(c, op);
        // Notices can concern other components, so the reference is cleared only when the one
        // going away is the one referred to.
        if (op == opRemove && c == fRef) fRef = nullptr;
    }

private:
    std::string fTagText;
};
} // namespace

TEST(Component, OwnerFreesWhatItOwnsLastCreatedFirst) {
    gLog.clear();
    auto* owner = new TLogged(nullptr, "owner");
    new TLogged(owner, "a");
    auto* b = new TLogged(owner, "b");
    new TLogged(b, "b1");
    // b1 belongs to b, so the owner counts just a and b.
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->Components(1), b);
    EXPECT_THROW(owner->Components(2), EListError);
    delete owner;
    // The destructor body logs before the base class frees the children, hence "free owner" comes
    // first and "free b" stands ahead of "free b1".
    EXPECT_EQ(gLog, (std::vector<std::string>{"free owner", "free b", "free b1", "free a"}));
}

TEST(Component, FreeNotificationClearsTheReferenceEitherWay) {
    auto* a = new TLogged(nullptr, "a");
    auto* b = new TLogged(nullptr, "b");
    a->Refer(b);
    delete b;
    EXPECT_EQ(a->fRef, nullptr);
    auto* c = new TLogged(nullptr, "c");
    a->Refer(c);
    delete a; // c must not keep a dangling entry for a
    delete c;
    EXPECT_EQ(TObject().ClassName(), u"TObject");
}

TEST(Stream, ShortReadsAndWritesRaise) {
    TMemoryStream m;
    uint8_t bytes[4] = {1, 2, 3, 4};
    m.WriteBuffer(bytes, 4);
    m.SetPosition(1);
    uint8_t out[4];
    // Three of the four bytes lie after position 1. Read reports the short count, while ReadBuffer
    // below wants all it asks for and raises.
    EXPECT_EQ(m.Read(out, 4), 3);
    m.SetPosition(2);
    EXPECT_THROW(m.ReadBuffer(out, 3), EReadError);
    EXPECT_THROW(TFileStream(u"/nonexistent/dir/x", fmCreate), EFCreateError);
    EXPECT_THROW(TFileStream(u"/nonexistent/x", fmOpenRead), EFOpenError);
    TFileStream ro(u"/proc/self/status", fmOpenRead);
    EXPECT_THROW(ro.WriteBuffer(bytes, 4), EWriteError);
}

// A stream that claims far more than it holds: it delivers Holds bytes (value i % 251) in pieces of
// at most 4 KB, then nothing, and remembers the largest read it was asked for.
class TClaimingStream : public TStream {
public:
    TClaimingStream(int64_t Claims, int64_t Holds) : fClaims(Claims), fHolds(Holds) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        fLargestAsk = std::max(fLargestAsk, Count);
        // With 10000 bytes held, successive large reads give 4096, 4096, 1808 and then 0, so a
        // caller must loop and must notice the end itself.
        const int64_t n = std::min<int64_t>({Count, fHolds - fPos, 4096});
        for (int64_t i = 0; i < n; ++i) static_cast<uint8_t*>(Buffer)[i] = uint8_t((fPos + i) % 251);
        fPos += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
        if (Origin == soBeginning) fPos = Offset;
        return fPos;
    }
    int64_t Size() override { return fClaims; }
    int64_t LargestAsk() const noexcept { return fLargestAsk; }

private:
    int64_t fClaims, fHolds, fPos = 0, fLargestAsk = 0;
};

// The rest of a stream is read as far as its size says, with memory that follows what arrives.
TEST(Stream, ReadRestTrustsTheSizeOnlyAsFarAsTheBytesArrive) {
    TClaimingStream honest(10000, 10000);
    const std::vector<uint8_t> all = honest.ReadRest();
    ASSERT_EQ(10000u, all.size());
    // 251 goes into 9999 39 times, leaving 210. A period of 251 doesn't divide the 4096-byte
    // pieces, so a repeated or misplaced piece would show in the values.
    EXPECT_EQ(uint8_t(9999 % 251), all.back());

    // Claims 4 GiB and holds 3 MiB, so the bytes run out well before the size is reached.
    TClaimingStream lying(int64_t(4) << 30, 3 << 20);
    EXPECT_THROW(lying.ReadRest(), EReadError);
    EXPECT_LE(lying.LargestAsk(), int64_t(4) << 20); // never a buffer of the claimed 4 GiB

    TClaimingStream empty(0, 0);
    EXPECT_TRUE(empty.ReadRest().empty());
}

// Strings and INI text loaded from a stream that claims more than it holds fail cleanly.
TEST(Stream, ListsLoadedFromAClaimingStreamRaiseWithoutTheClaimedMemory) {
    TClaimingStream forStrings(int64_t(4) << 30, 1000);
    TStringList list;
    list.Add(u"kept");
    EXPECT_THROW(list.LoadFromStream(forStrings), EReadError);
    // The failed load must leave the old line in place, so the list may not be cleared before the
    // whole stream has been read.
    EXPECT_EQ(1, list.Count());
    EXPECT_LE(forStrings.LargestAsk(), int64_t(1) << 20);

    TClaimingStream forIni(int64_t(4) << 30, 1000);
    TMemIniFile ini;
    EXPECT_THROW(ini.LoadFromStream(forIni), EReadError);
    EXPECT_LE(forIni.LargestAsk(), int64_t(1) << 20);
}

#include "platform/BulkMemory.h"
#include "platform/Clock.h"
#include "platform/StrBuf.h"

TEST(StrBuf, RemembersCapacityAndTerminates) {
    char16_t* p = StrAlloc(10);
    EXPECT_EQ(StrBufSize(p), 10u);
    EXPECT_EQ(StrLen(p), 0u);
    StrDispose(p);
    char16_t* q = StrNew(u"abc");
    // Three characters and the terminator make a capacity of 4.
    EXPECT_EQ(StrBufSize(q), 4u);
    EXPECT_EQ(UnicodeString(q), u"abc");
    StrDispose(q);
    EXPECT_EQ(StrBufSize(nullptr), 0u);
    StrDispose(nullptr);
}

TEST(BulkMemory, BlocksOfEverySizeAreUsableZeroedWhenAskedAndShrinkInPlace) {
    // The sizes run from one byte to well past 4 MiB, with one just below that threshold and one
    // exactly on it, because the mapped-bytes checks apply from there up.
    for (size_t bytes : {size_t(1), size_t(4096), size_t(3) << 20, size_t(4) << 20, size_t(37) << 20}) {
        SCOPED_TRACE(bytes);
        const size_t mappedBefore = BulkBytesMapped();
        auto* zeroed = static_cast<uint8_t*>(BulkAllocateZeroed(bytes));
        EXPECT_EQ(0, zeroed[0]);
        EXPECT_EQ(0, zeroed[bytes - 1]);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(zeroed) % alignof(std::max_align_t));
        zeroed[0] = zeroed[bytes - 1] = 7;
        // Shrinking keeps the block where it is and its first bytes as they were.
        const size_t kept = BulkShrink(zeroed, bytes, 1);
        EXPECT_GE(kept, size_t(1));
        EXPECT_LE(kept, bytes);
        EXPECT_EQ(7, zeroed[0]);
        if (bytes >= (size_t(4) << 20)) {
            EXPECT_GT(BulkBytesMapped(), mappedBefore);
            // After shrinking to one byte, at most 4 MiB may stay mapped, so of the 37 MiB block
            // at least 33 MiB must have been given back.
            EXPECT_LE(BulkBytesMapped() - mappedBefore, size_t(4) << 20);
        }
        // The block is released with the size BulkShrink returned, no longer with the size it was
        // allocated with.
        BulkRelease(zeroed, kept);
        EXPECT_EQ(mappedBefore, BulkBytesMapped());

        auto* plain = static_cast<uint8_t*>(BulkAllocate(bytes));
        plain[0] = plain[bytes - 1] = 1;
        BulkRelease(plain, bytes);
        EXPECT_EQ(mappedBefore, BulkBytesMapped());
    }
    BulkRelease(nullptr, 10);
}

TEST(Clock, InjectableAndWrapSafe) {
    // Starts 16 ticks before the 32-bit counter wraps. Adding 0x20 leaves it at 0x10, yet the
    // unsigned difference is still 0x20.
    uint32_t now = 0xFFFFFFF0u;
    SetTickSource([&] { return now; });
    uint32_t start = GetTickCount();
    now += 0x20; // wraps
    EXPECT_EQ(TickDiff(start, GetTickCount()), 0x20u);
    EXPECT_TRUE(TickReached(GetTickCount(), start + 0x10));
    EXPECT_FALSE(TickReached(start, start + 1));
    // The source captures the local variable now by reference, so it has to be removed before the
    // test returns.
    SetTickSource(nullptr);
}
