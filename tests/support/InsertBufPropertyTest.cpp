// Random replacements checked after each step against a plain string model of the text and its
// attributes, the reported changes, the navigators and the paragraph list's invariant checker.
//
// The model follows the whole rule set: every break kind becomes one CR LF; with trimming, the
// blanks before the start are taken into the range when the buffer opens with a blank line, and
// trailing blanks are cut from each piece that ends a paragraph; with StaticFormat and CheckFormat
// the restore codes follow the text. Attributes are kept as absolute positions: those from the
// range start to its end inclusive go, later ones move by the length change. Start styles are
// checked against a scan of the model's codes where the rules keep them (everywhere with
// CheckFormat, up to the new paragraphs without it). Line records, blocks and hidden paragraphs are
// left to the invariant checker, which the model cannot follow further.
#include "tests/support/InsertBufSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

using namespace velin;

namespace {

constexpr bool IsBlank(WideChar c) {
    return c == u' ' || c == u'\t';
}

struct Attr {
    int32_t Pos;
    int32_t Id;
    bool operator==(const Attr&) const = default;
};

std::vector<Attr> ListAttributes(const TParagraphsList& list) {
    std::vector<Attr> out;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const ParInfo& p = *list.ParPointers(i);
        for (const DynInfoRec& d : GetDynArray(p)) out.push_back({p.StartOffset + d.DynOffset, d.Context});
    }
    return out;
}

std::string Describe(const std::vector<Attr>& attrs) {
    std::string s;
    for (const Attr& a : attrs) s += std::to_string(a.Pos) + ":" + std::to_string(a.Id) + " ";
    return s;
}

// The start style of every paragraph as a scan of the text's codes gives it.
std::vector<TVelinFontStyles> ScannedStartStyles(UnicodeStringView text) {
    std::vector<TVelinFontStyles> styles{TVelinFontStyles{}};
    TVelinFontStyles style;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            styles.push_back(style);
            ++i;
        } else if (text[i] < 26) {
            XORStyleCode(style, text[i]);
        }
    }
    return styles;
}

void StampStartStyles(TParagraphsList& list) {
    TVelinFontStyles style;
    for (int32_t i = 0; i < list.Count(); ++i) {
        ParInfo& p = *list.ParPointers(i);
        if (GetStartAttrib(p) != style) SetStartAttrib(p, style);
        for (WideChar c : vesParText(p))
            if (c < 26) XORStyleCode(style, c);
    }
}

// What the replacement must do, worked out on the model before it runs.
struct Expectation {
    int32_t Start = 0, Stop = 0; // the range after widening and trimming
    UnicodeString Inserted;      // pieces joined by CR LF, then the restore codes
    int32_t Breaks = 0;
};

Expectation Expect(UnicodeStringView text, int32_t a, int32_t b, const UnicodeString* buffer, bool trim,
                   bool staticFormat, bool check) {
    Expectation e;
    auto midBreak = [&](int32_t p) { return p > 0 && p < int32_t(text.size()) && text[size_t(p)] == u'\n'; };
    if (midBreak(a)) --a;
    if (midBreak(b)) ++b;
    std::vector<UnicodeString> pieces{UnicodeString()};
    if (buffer != nullptr) {
        const UnicodeString& t = *buffer;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == u'\r' || t[i] == u'\n') {
                const WideChar pair = t[i] == u'\r' ? u'\n' : u'\r';
                if (i + 1 < t.size() && t[i + 1] == pair) ++i;
                pieces.emplace_back();
            } else {
                pieces.back() += t[i];
            }
        }
    }
    const size_t k = pieces.size() - 1;
    if (trim) {
        const bool blankFirst = std::all_of(pieces[0].begin(), pieces[0].end(), IsBlank);
        if (k > 0 && blankFirst)
            while (a > 0 && IsBlank(text[size_t(a) - 1])) --a;
        const bool stopAtEnd = b == int32_t(text.size()) || text[size_t(b)] == u'\r';
        for (size_t i = 0; i <= k; ++i) {
            if (i == k && !stopAtEnd) break;
            while (!pieces[i].empty() && IsBlank(pieces[i].back())) pieces[i].pop_back();
        }
    }
    TVelinFontStyles toggles;
    if (staticFormat) {
        if (buffer != nullptr)
            for (WideChar c : *buffer)
                if (c < 26) XORStyleCode(toggles, c);
        for (int32_t i = a; i < b; ++i)
            if (text[size_t(i)] < 26) XORStyleCode(toggles, text[size_t(i)]);
    }
    for (size_t i = 0; i <= k; ++i) e.Inserted += (i > 0 ? u"\r\n" : u"") + pieces[i];
    if (check) {
        if (toggles.Contains(vfsUnderline)) e.Inserted += WideChar(21);
        if (toggles.Contains(vfsItalic)) e.Inserted += WideChar(1);
        if (toggles.Contains(vfsBold)) e.Inserted += WideChar(2);
        if (toggles.Contains(vfsHighlight)) e.Inserted += WideChar(3);
        if (toggles.Contains(vfsAltFont)) e.Inserted += WideChar(4);
    }
    e.Start = a;
    e.Stop = b;
    e.Breaks = int32_t(k);
    return e;
}

class InsertBufProperty : public ::testing::TestWithParam<int> {};

TEST_P(InsertBufProperty, RandomReplacementsMatchTheModel) {
    const int16_t chunk = int16_t(GetParam());
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(std::string("seed ") + std::to_string(seed));
        std::mt19937 rng(seed * 7919 + uint32_t(chunk));
        auto below = [&rng](int32_t n) { return n <= 0 ? 0 : int32_t(rng() % uint32_t(n)); };
        auto chance = [&](int percent) { return below(100) < percent; };

        test::ChunkedEdit edit{chunk};
        TParagraphsList& list = *edit.IParList();
        TVelinNavigator nav1{&edit}, nav2{&edit};
        test::LoadRandomParagraphs(list, 12, 8, seed);
        // The first seed gives every new paragraph its own buffer, the others share one block
        // among the paragraphs between the first and the last of every insertion.
        if (seed > 1) list.fSharedTextFrom = 1;
        UnicodeString model = test::WholeText(list);
        std::vector<Attr> attrs;
        int32_t nextId = 1;
        bool stylesValid = false;

        static const WideChar alphabet[] = {u'a', u'b', u' ', u'\t', u'\r', u'\n', 1, 2, 3, 4, 21, 5, u'z'};
        for (int step = 0; step < 2500; ++step) {
            SCOPED_TRACE(std::string("step ") + std::to_string(step));
            const int32_t count = list.Count();

            // Shape the text before the edit: attributes, wrapped lines, blocks, static formatting.
            if (chance(30)) {
                const int32_t par = below(count);
                const ParInfo& p = *list.ParPointers(par);
                const int32_t offset = below(GetParLength(p) + 1);
                const Attr attr{p.StartOffset + offset, nextId++};
                test::LayAttribute(list, par, offset, attr.Id);
                auto at = attrs.begin();
                while (at != attrs.end() && at->Pos <= attr.Pos) ++at;
                attrs.insert(at, attr);
            }
            if (chance(10)) {
                const int32_t par = below(count);
                const int32_t length = GetParLength(*list.ParPointers(par));
                if (length >= 2) {
                    std::vector<int32_t> stops;
                    for (int32_t n = 1 + below(3); n > 0; --n) stops.push_back(1 + below(length - 1));
                    std::sort(stops.begin(), stops.end());
                    stops.push_back(length);
                    const TVelinFontStyles style = GetStartAttrib(*list.ParPointers(par));
                    test::SetLineStops(list, par, stops); // lays new first line records
                    SetStartAttrib(*list.ParPointers(par), style);
                }
            }
            // Blocks, nested where the range lies inside one (the list ignores ranges that cross a
            // block boundary), collapsed and expanded at any of a paragraph's levels, now and then
            // removed.
            if (chance(8)) {
                const int32_t start = below(count);
                test::MakeBlock(list, start, std::min(count - 1, start + 1 + below(4)), chance(50));
            }
            if (chance(6)) {
                const int32_t par = below(count);
                const int level = vesBlockLevel(list.ParPointers(par)->BlockState);
                const int at = 1 + below(level);
                if (level > 0) list.CollapseExpandPar(par, at, at, chance(60));
            }
            if (chance(1)) list.RemoveCollapsibleBlock(below(count));
            if (chance(3)) list.fStaticFormat = !list.fStaticFormat;
            if (list.fStaticFormat && !stylesValid) {
                StampStartStyles(list);
                stylesValid = true;
            }
            ASSERT_EQ("", list.CheckInvariants()) << test::Compact(list);

            // The edit.
            const int32_t length = int32_t(model.size());
            int32_t a = below(length + 1), b = a;
            if (length > 300)
                b = std::min(length, a + below(length / 4));
            else if (chance(60))
                b = std::min(length, a + below(4));
            else
                b = std::min(length, a + below(length + 1));
            UnicodeString buffer;
            const WideChar* t = nullptr;
            const int kind = below(100);
            if (kind < 10) {
                // Part of the list's own text.
                const ParInfo& p = *list.ParPointers(below(count));
                if (p.ParText != nullptr) {
                    t = p.ParText + below(GetParLength(p) + 1);
                    buffer = t;
                }
            } else if (kind >= 15) {
                for (int32_t n = below(length > 300 ? 3 : 11); n > 0; --n)
                    buffer += alphabet[below(int32_t(std::size(alphabet)))];
                t = buffer.c_str();
            }
            const bool trim = chance(50), check = chance(80);
            const Expectation e =
                Expect(model, a, b, t != nullptr ? &buffer : nullptr, trim, list.fStaticFormat, check);

            // What the list says before the edit about the attribute the new paragraphs start with.
            const int32_t startPar = int32_t(std::count(model.begin(), model.begin() + e.Start, u'\n'));
            const ParInfo& before = *list.ParPointers(startPar);
            const int32_t startOffset = e.Start - before.StartOffset;
            const TDynInfoArray& dyns = GetDynArray(before);
            int32_t d1 = 0;
            while (d1 < int32_t(dyns.size()) && dyns[size_t(d1)].DynOffset < startOffset) ++d1;
            const int32_t inForce =
                d1 > 0 ? dyns[size_t(d1) - 1].Context : GetStartDynAttrib(before)->Context;

            const int32_t linesBefore = list.fTrueLineCount;
            const std::string dumpBefore = test::Compact(list);
            SCOPED_TRACE(std::string("replacing ") + std::to_string(a) + ".." + std::to_string(b) + " by \"" +
                         (t != nullptr ? Utf16ToUtf8(buffer) : std::string("(null)")) + "\" trim " +
                         std::to_string(trim) + " check " + std::to_string(check) + " static " +
                         std::to_string(list.fStaticFormat) + " in " + dumpBefore);
            nav1.SetPos(a);
            nav2.SetPos(b);
            int32_t lengthChange = 0, linesChange = 0;
            bool removed = false;
            // The buffer's length given or not, the buffer given up to the list or not: the same edit.
            const int64_t known = t != nullptr && chance(50) ? int64_t(buffer.size()) : -1;
            TParagraphsList::TTextDonation donation;
            if (kind >= 15 && chance(50)) {
                donation.Units = buffer.size() + 1;
                donation.Data = static_cast<WideChar*>(std::malloc(donation.Units * sizeof(WideChar)));
                std::copy_n(buffer.c_str(), donation.Units, donation.Data);
                t = donation.Data;
            }
            list.InsertBuf(t, nav1, nav2, trim, check, lengthChange, linesChange, removed, known,
                           donation.Units > 0 ? &donation : nullptr);
            std::free(donation.Data); // null once the list took it

            const UnicodeString expected =
                model.substr(0, size_t(e.Start)) + e.Inserted + model.substr(size_t(e.Stop));
            ASSERT_EQ(Utf16ToUtf8(expected), Utf16ToUtf8(test::WholeText(list)));
            ASSERT_EQ("", list.CheckInvariants()) << test::Compact(list);
            const int32_t change = int32_t(expected.size()) - length;
            EXPECT_EQ(change, lengthChange);
            EXPECT_EQ(list.fTrueLineCount - linesBefore, linesChange);
            EXPECT_EQ(e.Start, nav1.Pos());
            EXPECT_EQ(e.Start + int32_t(e.Inserted.size()), nav2.Pos());
            EXPECT_EQ("", nav1.CheckCaches());
            EXPECT_EQ("", nav2.CheckCaches());

            bool modelRemoved = false;
            std::vector<Attr> kept;
            for (const Attr& attr : attrs) {
                if (attr.Pos < e.Start)
                    kept.push_back(attr);
                else if (attr.Pos > e.Stop)
                    kept.push_back({attr.Pos + change, attr.Id});
                else
                    modelRemoved = true;
            }
            attrs = kept;
            EXPECT_EQ(modelRemoved, removed);
            ASSERT_EQ(Describe(attrs), Describe(ListAttributes(list)));

            for (int32_t r = 1; r <= e.Breaks; ++r)
                EXPECT_EQ(inForce, GetStartDynAttrib(*list.ParPointers(startPar + r))->Context)
                    << "paragraph " << r;

            if (list.fStaticFormat && stylesValid) {
                const std::vector<TVelinFontStyles> styles = ScannedStartStyles(expected);
                const int32_t checked = check ? list.Count() : startPar + e.Breaks + 1;
                for (int32_t i = 0; i < checked; ++i)
                    ASSERT_EQ(styles[size_t(i)].Bits(), GetStartAttrib(*list.ParPointers(i)).Bits())
                        << "paragraph " << i;
                stylesValid = check;
            } else {
                stylesValid = false;
            }
            model = expected;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, InsertBufProperty,
                         ::testing::Values(3, int(TParagraphsList::DefaultParsPerChunk)));

} // namespace
