// TVelinToRTF: the header, colour table, paragraph lines and style strings of the RTF export.
#include "output/FormatWalk.h"
#include "output/VelinToFormat.h"

#include "platform/Clipboard.h"
#include "platform/Encoding.h"
#include "platform/Properties.h"
#include "platform/SysUtils.h"

#include <cstdlib>
#include <functional>
#include <unordered_map>

namespace velin {

namespace {

// Resolves system colours and drops the top byte, so that two TColor values showing the same
// colour share one table index.
uint32_t RgbOf(TColor C) noexcept {
    return uint32_t(ColorToRGB(C)) & 0xFFFFFFu;
}

void AppendInt(UnicodeString& Out, int64_t Value) {
    Out += IntToStr(Value);
}

// A font name inside the font table: the group's own syntax characters escaped, and no ';', which
// would end the entry.
UnicodeString RtfFontName(const UnicodeString& Name) {
    UnicodeString out;
    for (const WideChar c : Name) {
        if (c == u';') continue;
        if (c == u'\\' || c == u'{' || c == u'}') out += u'\\';
        out += c;
    }
    return out;
}

// What a style string says; two equal keys give the same string.
struct TRtfStyleKey {
    bool AltFont = false;
    uint8_t Bits = 0;      // bold, italic, underline
    int8_t ColourKind = 0; // 0: \cf0; 1: \cf1\highlight3; 2: attribute colours
    int32_t Fore = 0;      // kind 2: colour index (0 when none)
    int32_t Back = -1;     // kind 2: colour index, -1 when none
    // StyleChange compares keys to decide whether to write, so whatever AppendStyle reads from a
    // key has to be part of the comparison.
    bool operator==(const TRtfStyleKey&) const = default;
};

// Use it in this order: all AddColour calls, ColourTable, FirstStyle, then the walk. KeyOf turns
// colours into table indexes, so a colour added after the table was written would point past its
// end.
class TRtfWriter {
public:
    TRtfWriter(TVelinEdit& Edit, bool Dyn, TveFormatSink& Sink) : fDyn(Dyn), fSink(Sink) {
        // \fs counts half-points, so 10 gives 20; a negative size loses its sign.
        fFontSize = 2 * std::abs(Edit.Font().Size());
        fAltSize = 2 * std::abs(Edit.AltFont().Size());
    }

    // With Always the colour gets an entry even if it repeats one, which keeps the first four at
    // fixed places. The index keeps the first place only: black added twice fills entries 0 and 1,
    // and IndexOf gives 0.
    void AddColour(TColor C, bool Always) {
        const uint32_t rgb = RgbOf(C);
        const auto found = fIndex.find(rgb);
        if (found != fIndex.end() && !Always) return;
        if (found == fIndex.end()) fIndex.emplace(rgb, int32_t(fColours.size()));
        fColours.push_back(rgb);
    }

    UnicodeString ColourTable() const {
        UnicodeString out;
        for (const uint32_t rgb : fColours) {
            out += u"\\red";
            AppendInt(out, rgb & 0xFF);
            out += u"\\green";
            AppendInt(out, (rgb >> 8) & 0xFF);
            out += u"\\blue";
            AppendInt(out, (rgb >> 16) & 0xFF);
            out += u';';
        }
        return out;
    }

    int32_t IndexOf(TColor C) const {
        const auto found = fIndex.find(RgbOf(C));
        // A colour missing from the table falls back to entry 0, the editor's font colour.
        return found == fIndex.end() ? 0 : found->second;
    }

    TRtfStyleKey KeyOf(TVelinFontStyles Style, const DynInfoRec& Attr) const {
        const bool dyn = fDyn && vesIsActiveAttr(Attr);
        const TVelinFontStyles bits = dyn ? vesDynStyleBits(Attr) : Style;
        TRtfStyleKey key;
        key.AltFont = bits.Contains(vfsAltFont);
        key.Bits = uint8_t(bits.Bits() & 0x07);
        const bool fore = dyn && !vesIsNoColor(Attr.Foregnd);
        const bool back = dyn && !vesIsNoColor(Attr.Backgnd);
        // Attribute colours win over the highlight style; one of them is enough, and the highlight
        // bit then has no effect.
        if (fore || back) {
            key.ColourKind = 2;
            key.Fore = fore ? IndexOf(Attr.Foregnd) : 0;
            key.Back = back ? IndexOf(Attr.Backgnd) : -1;
        } else if (bits.Contains(vfsHighlight)) {
            key.ColourKind = 1;
        }
        return key;
    }

    // \plain resets the character format, so each string is complete in itself and nothing has to
    // be switched off. Bold at 10 points gives "\plain\f0\fs20\b\cf0 ".
    void AppendStyle(UnicodeString& Out, const TRtfStyleKey& Key) const {
        Out += u"\\plain";
        if (Key.AltFont) {
            Out += u"\\f1\\fs";
            AppendInt(Out, fAltSize);
        } else {
            Out += u"\\f0\\fs";
            AppendInt(Out, fFontSize);
        }
        if (Key.Bits & 1) Out += u"\\b";
        if (Key.Bits & 2) Out += u"\\i";
        if (Key.Bits & 4) Out += u"\\ul";
        if (Key.ColourKind == 2) {
            Out += u"\\cf";
            AppendInt(Out, Key.Fore);
            if (Key.Back >= 0) {
                Out += u"\\highlight";
                AppendInt(Out, Key.Back);
            }
        } else if (Key.ColourKind == 1) {
            // Fixed indexes: they rely on the order in which getFormattedText adds the first four
            // colours.
            Out += u"\\cf1\\highlight3";
        } else {
            Out += u"\\cf0";
        }
        // Ends the last control word; without it the text "12" after "\cf0" would read as
        // "\cf012".
        Out += u' ';
    }

    // The first style string, which the header's third line ends with.
    void FirstStyle(UnicodeString& Out, TVelinFontStyles Style, const DynInfoRec& Attr) {
        // Remembered so that the walk's first StyleChange writes nothing if the style is still the
        // same.
        fLastKey = KeyOf(Style, Attr);
        AppendStyle(Out, fLastKey);
    }

    // ---- The walk's events ----
    void BeginParagraph(int32_t, UnicodeStringView Text, int32_t& From, bool First, bool Last) {
        fLine.clear();
        // A paragraph that starts with character 12 gets a page break in place of "\par", and From
        // = 1 keeps the character itself out of the text. A walk starting inside the paragraph, or
        // the last paragraph, does not get this.
        if (From == 0 && !Last && !Text.empty() && Text[0] == 12) {
            fLine += u"\\page ";
            From = 1;
        } else if (!First) {
            // Written ahead of a paragraph, so it ends the one before; getFormattedText ends the
            // last.
            fLine += u"\\par ";
        }
    }

    void Text(const WideChar* Chars, int32_t Count) {
        int32_t run = 0;
        for (int32_t i = 0; i < Count; ++i) {
            const WideChar c = Chars[i];
            if (c == u'\\' || c == u'{' || c == u'}') {
                fLine.append(Chars + run, size_t(i - run));
                fLine += u'\\';
                // The character itself stays in the pending stretch and is copied with it: "a{b"
                // gives "a\{b".
                run = i;
            }
        }
        fLine.append(Chars + run, size_t(Count - run));
    }

    void StyleChange(TVelinFontStyles Style, const DynInfoRec& Attr) {
        const TRtfStyleKey key = KeyOf(Style, Attr);
        if (key == fLastKey) return;
        fLastKey = key;
        AppendStyle(fLine, key);
    }

    bool IsLink(const DynInfoRec&, UnicodeStringView, int32_t, int32_t) const noexcept { return false; }
    void Anchor(UnicodeStringView, int32_t, int32_t, TVelinFontStyles&) {}

    void EndParagraph(int32_t, bool) {
        fSink.Emit(fLine);
        if (OnParagraph) OnParagraph();
    }

    std::function<void()> OnParagraph;

private:
    bool fDyn;
    TveFormatSink& fSink;
    int32_t fFontSize = 0;
    int32_t fAltSize = 0;
    std::vector<uint32_t> fColours;
    std::unordered_map<uint32_t, int32_t> fIndex; // first index of each colour
    TRtfStyleKey fLastKey;
    UnicodeString fLine;
};

} // namespace

TVelinToRTF::TVelinToRTF(TComponent* AOwner) : TVelinToFormattedText(AOwner) {}

void TVelinToRTF::RegisterProperties(TPropertyRegistry& R) {
    TVelinToFormattedText::RegisterProperties(R);
    R.Float(u"RTFLeading", &TVelinToRTF::RTFLeading, &TVelinToRTF::SetRTFLeading);
}

const TPropertyRegistry* TVelinToRTF::PublishedProperties() const {
    return &PublishedPropertiesOf<TVelinToRTF>();
}

std::vector<uint8_t> TVelinToRTF::Preamble(bool) const {
    return {};
}

uint32_t TVelinToRTF::ClipboardFormat() {
    static const uint32_t format = RegisterClipboardFormat(u"Rich Text Format");
    return format;
}

// Runs the normal export over the selection into memory; the string holds the RTF bytes. Empty
// without an editor or a selection.
std::string TVelinToRTF::FormatForClipboard() {
    TVelinEdit* edit = VelinEdit();
    if (edit == nullptr || edit->SelLength() == 0) return {};
    TMemoryStream bytes;
    getFormattedText(edit->SelStartNav(), edit->SelStopNav(), &bytes, nullptr);
    return std::string(bytes.Bytes().begin(), bytes.Bytes().end());
}

// The colour table stands in the header, ahead of the text, so the attributes of the range are
// gone through twice: first for their colours, then in the walk.
void TVelinToRTF::getFormattedText(TVelinNavigator* Start, TVelinNavigator* Stop, TStream* Stream,
                                   TStrings* Lines) {
    TVelinEdit* edit = VelinEdit();
    if (edit == nullptr) return;
    const TveRange range = vesRangeOf(*edit, Start, Stop);
    PrepareAttributes(range.StartPar, range.StopPar);
    StartProgress();
    const bool dyn = DynFormat();
    TveFormatSink sink(Stream, Lines, TveFormatSink::leRtfBytes);
    TRtfWriter writer(*edit, dyn, sink);

    UnicodeString line = u"{\\rtf1\\ansi\\ansicpg";
    line += IntToStr(AnsiCodePage());
    line += u"\\uc1\\deff0\\deftab720{\\fonttbl{\\f0\\fnil ";
    line += RtfFontName(edit->Font().Name());
    line += u";}{\\f1\\fnil ";
    line += RtfFontName(edit->AltFont().Name());
    line += u";}}";
    sink.Emit(line);
    sink.Emit(u"{\\colortbl");

    // Entries 0 to 3 in this order: AppendStyle writes 0, 1 and 3 as fixed numbers. Always is true
    // so that equal colours do not shift them.
    writer.AddColour(edit->Font().Color(), true);
    writer.AddColour(vesHighlightColor(*edit), true);
    writer.AddColour(edit->Color(), true);
    writer.AddColour(vesHighlightBackgnd(*edit), true);
    if (dyn) {
        vesForEachAttribute(*edit, range, [&](const DynInfoRec& Attr) {
            // The same tests as in KeyOf, so each attribute colour it looks up has an entry.
            if (!vesIsActiveAttr(Attr)) return;
            if (!vesIsNoColor(Attr.Backgnd)) writer.AddColour(Attr.Backgnd, false);
            if (!vesIsNoColor(Attr.Foregnd)) writer.AddColour(Attr.Foregnd, false);
        });
    }
    line = writer.ColourTable();
    line += u'}';
    if (edit->Justified()) {
        line += u"\\pard\\qj";
    } else {
        switch (edit->Alignment()) {
        case taRightJustify:
            line += u"\\pard\\qr";
            break;
        case taCenter:
            line += u"\\pard\\qc";
            break;
        default:
            line += u"\\pard\\ql";
        }
    }
    // Above zero this is inches, 1440 twips each: 0.5 gives "\sl720". Below zero it is a multiple
    // of single spacing, 240 each: -1.5 gives "\sl360\slmult1". Zero writes nothing.
    const double leading = fRTFLeading;
    if (leading > 0) {
        line += u"\\sl";
        line += IntToStr(Round(1440.0 * leading));
    } else if (leading < 0) {
        line += u"\\sl";
        line += IntToStr(Round(240.0 * -leading));
        line += u"\\slmult1";
    }
    const TVelinFontStyles style = Start->Style();
    writer.FirstStyle(line, style,
                      dyn ? vesAttrBefore(*edit, range.StartPar, range.StartOff) : DefaultDynInfo);
    sink.Emit(line);

    writer.OnParagraph = [this] { Progress(false); };
    vesWalkRange(*edit, range, style, dyn, writer);
    // Ends the last paragraph and closes the group opened by "{\rtf1".
    sink.Emit(u"\\par }");
    sink.Flush();
    Progress(true);
}

} // namespace velin
