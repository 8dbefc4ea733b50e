// Chunked measuring and drawing of text runs, the wavy underline, character and integer helpers.
#include "support/TextOutput.h"

#include "platform/CharCase.h"
#include "platform/StrBuf.h"

#include <algorithm>
#include <limits>

namespace velin {

namespace {

int32_t Saturate(int64_t V) noexcept {
    return int32_t(
        std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A failed or throwing measurement becomes 0 here, which lets the noexcept GetTextWidth call it
// and lets PutText carry on with P.X unmoved.
int32_t ChunkWidth(TDeviceContext& DC, const WideChar* Text, int32_t Count) noexcept {
    try {
        bool ok = true;
        const TSize size = DC.TextExtent(UnicodeStringView(Text, size_t(Count)), &ok);
        return ok ? size.cx : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

int32_t GetTextWidth(TDeviceContext& DC, const WideChar* Text, int32_t Length, int32_t MaxChunk) noexcept {
    if (Length <= 0 || Text == nullptr) return 0;
    const int32_t chunk = std::max(MaxChunk, 1);
    int64_t width = 0;
    for (int32_t done = 0; done < Length;) {
        const int32_t n = std::min(chunk, Length - done);
        width += ChunkWidth(DC, Text + done, n);
        done += n;
    }
    return Saturate(width);
}

void PutText(TDeviceContext& DC, TPoint& P, const WideChar* Text, int32_t Length, int32_t MaxChunk,
             int32_t RightClip, bool ShowSpaces, int32_t SpaceAdvance, bool UpperCase) {
    if (Length <= 0 || Text == nullptr) return;
    const int32_t chunk = std::max(MaxChunk, 1);
    // Must outlive both loops, because Text is pointed into it below; the caller's characters stay
    // unchanged.
    UnicodeString upper;
    if (UpperCase) {
        upper.assign(Text, size_t(Length));
        for (WideChar& c : upper) c = AsciiUpperChar(c);
        Text = upper.data();
    }
    const bool updateCP = (DC.TextAlign() & TA_UPDATECP) != 0;
    // Draws Count characters at P and moves P.X past them.
    auto draw = [&](const WideChar* s, int32_t count) {
        const UnicodeStringView run(s, size_t(count));
        DC.TextOut(P.X, P.Y, run);
        if (updateCP)
            P.X = DC.CurrentPosition().X;
        else
            P.X = Saturate(int64_t(P.X) + ChunkWidth(DC, s, count));
    };

    int32_t left = Length;
    // The test looks at where a chunk starts: from -20000 with chunks 3000 wide, two are measured,
    // and drawing begins at -14000.
    while (left > 0 && P.X <= vesFarLeft) {
        const int32_t n = std::min(left, chunk);
        P.X = Saturate(int64_t(P.X) + ChunkWidth(DC, Text, n));
        Text += n;
        left -= n;
    }
    while (left > 0 && P.X < RightClip) {
        int32_t n = std::min(left, chunk);
        // Cuts the run at its first space, so "ab c" goes out as "ab", a dot, then "c". A leading
        // space gives n = 0, and the ++n below still moves the loop on.
        if (ShowSpaces) n = int32_t(std::find(Text, Text + n, u' ') - Text);
        // With TA_UPDATECP, TextOut draws at the current position and ignores the coordinates
        // passed, so the position has to follow P.X, also after a dot whose own width differs from
        // SpaceAdvance.
        DC.MoveTo(P.X, P.Y);
        if (n > 0) draw(Text, n);
        if (ShowSpaces && n < left && Text[n] == u' ') {
            const int32_t x = P.X;
            draw(&vesVisibleSpaceChar, 1);
            P.X = Saturate(int64_t(x) + SpaceAdvance);
            ++n;
        }
        Text += n;
        left -= n;
    }
}

void WavyLine(TDeviceContext& DC, int32_t X1, int32_t X2, int32_t Y, int32_t Amplitude) {
    if (Amplitude <= 0) return;
    // Clamping first bounds the loop: even with amplitude 1 there are at most 65535 strokes.
    const int64_t x1 = std::max(X1, -32768);
    const int64_t x2 = std::min(X2, 32767);
    if (x1 >= x2) return;
    const int64_t a = Amplitude, top = Y, bottom = int64_t(Y) + a;
    DC.MoveTo(int32_t(x1), Saturate(bottom));
    bool rising = true;
    for (int64_t x = x1; x < x2; rising = !rising) {
        const int64_t next = x + a;
        if (next > x2) {
            const int64_t d = next - x2; // how far short of the stroke's end x2 lies
            // For X1 = 0, X2 = 10, Y = 20 and amplitude 4, the strokes reach (4,20) and (8,24);
            // the next would end at 12, so d = 2 and the line stops at (10,22).
            DC.LineTo(int32_t(x2), Saturate(rising ? top + d : bottom - d));
            break;
        }
        DC.LineTo(int32_t(next), Saturate(rising ? top : bottom));
        x = next;
    }
}

const WideChar* veStrScan(const WideChar* Text, WideChar C) noexcept {
    if (Text == nullptr) return nullptr;
    for (; *Text != 0; ++Text)
        if (*Text == C) return Text;
    return nullptr;
}

WideChar* veStrScan(WideChar* Text, WideChar C) noexcept {
    // The cast to const selects the other overload; without it this one would call itself forever.
    return const_cast<WideChar*>(veStrScan(static_cast<const WideChar*>(Text), C));
}

int32_t veStrBufSize(const WideChar* Text) noexcept {
    return int32_t(std::min<size_t>(StrBufSize(Text), size_t(std::numeric_limits<int32_t>::max())));
}

void veCharUpper(WideChar* Text) noexcept {
    if (Text != nullptr) CharUpperW(Text);
}

// The edges are clamped separately, so a rectangle wholly outside the range, such as 40000 to
// 50000, collapses to zero width at 32767.
void veRect16(TRect& R) noexcept {
    R.Left = std::clamp(R.Left, -32768, 32767);
    R.Right = std::clamp(R.Right, -32768, 32767);
}

} // namespace velin
