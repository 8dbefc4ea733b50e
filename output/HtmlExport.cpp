// TVelinToHTML: document lines, the tag stack of styles and colours, escaped text, link anchors
// and the clipboard document.
#include "output/FormatWalk.h"
#include "output/HtmlEntities.h"
#include "output/VelinToFormat.h"

#include "platform/Clipboard.h"
#include "platform/Properties.h"
#include "platform/SysUtils.h"

#include <cstdio>
#include <functional>
#include <iterator>
#include <unordered_map>

namespace velin {

namespace {

// A tab is written as TabStops non-breaking spaces, at most this many.
constexpr int32_t vesMaxHtmlTab = 100;

// Tag kinds: bold, italic, underline, strike-out, colour, alternate font (bit k = kind k).
constexpr uint8_t vesKindColour = 1u << 4;
constexpr uint8_t vesKindAltFont = 1u << 5;

// Empty for no colour. ColorToRGB runs first, so the bytes taken apart below are real red, green
// and blue, with red lowest: 0x0080FF gives "#FF8000".
UnicodeString HexColour(TColor C) {
    if (vesIsNoColor(C)) return {};
    static const char16_t digits[] = u"0123456789ABCDEF";
    const TColor rgb = ColorToRGB(C);
    const uint8_t parts[3] = {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
    UnicodeString out = u"#";
    for (const uint8_t v : parts) {
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

// A positive size is in points, zero or a negative one in pixels: 10 gives "font-size: 10pt", -13
// gives "font-size: 13px". Widening before the minus keeps the lowest int32_t, which has no
// positive counterpart, from overflowing.
UnicodeString FontSize(int32_t N) {
    if (N > 0) return u"font-size: " + IntToStr(N) + u"pt";
    return u"font-size: " + IntToStr(-int64_t(N)) + u"px";
}

// The entities of the characters that markup gives a meaning to.
constexpr UnicodeStringView vesAmpTag = vesSpecCharTag('&');
constexpr UnicodeStringView vesLtTag = vesSpecCharTag('<');
constexpr UnicodeStringView vesGtTag = vesSpecCharTag('>');
constexpr UnicodeStringView vesQuotTag = vesSpecCharTag('"');
// vesSpecCharTag returns an empty view for a character the table lacks, and Escaped would then
// drop that character silently; this stops the build instead.
static_assert(!vesAmpTag.empty() && !vesLtTag.empty() && !vesGtTag.empty() && !vesQuotTag.empty());

// Text placed in element content or a quoted attribute value.
UnicodeString Escaped(UnicodeStringView Text) {
    UnicodeString out;
    out.reserve(Text.size());
    for (const WideChar c : Text) {
        switch (c) {
        case u'&':
            out += vesAmpTag;
            break;
        case u'<':
            out += vesLtTag;
            break;
        case u'>':
            out += vesGtTag;
            break;
        case u'"':
            out += vesQuotTag;
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The result has to begin with "<FONT": getFormattedText writes it as the opening tag and also
// cuts those five characters off to make the BASEFONT tag. The face name is escaped because it
// stands inside a quoted attribute.
UnicodeString FontTag(TFont& Font) {
    UnicodeString tag = u"<FONT ";
    if (!Font.Name().empty()) tag += u" FACE=\"" + Escaped(Font.Name()) + u"\"";
    const UnicodeString colour = HexColour(Font.Color());
    if (!colour.empty()) tag += u" STYLE=\"color: " + colour + u"; " + FontSize(Font.Size()) + u"\"";
    tag += u'>';
    return tag;
}

// The link rows of the URL contexts 1024 .. 1038: the text a link of the row starts with (empty:
// the row that holds an "@"), and the scheme put before it.
struct TLinkRow {
    const char16_t* Key;
    const char16_t* Prefix;
    bool Safe; // its scheme may become a link: http, https, mailto, ftp, news, nntp
};
// IsLink subtracts this from an attribute's context to get the row, so the order of the rows is
// fixed: 1027 is row 3, the mail address row, and 1038 is row 14. A row added or removed also
// changes the 15 that IsLink tests against.
constexpr int32_t vesFirstLinkContext = 1024;
constexpr TLinkRow vesLinkRows[15] = {
    {u"HTTP://", u"", true},    {u"WWW.", u"http://", true},
    {u"MAILTO:", u"", true},    {u"", u"mailto:", true},
    {u"NEWS:", u"", true},      {u"NNTP://", u"", true},
    {u"FTP://", u"", true},     {u"FTP.", u"ftp://", true},
    {u"GOPHER://", u"", false}, {u"GOPHER.", u"gopher://", false},
    {u"TELNET://", u"", false}, {u"TN3270://", u"", false},
    {u"WAIS://", u"", false},   {u"PROSPERO://", u"", false},
    {u"HTTPS://", u"", true},
};

bool StartsWithKey(UnicodeStringView Text, const char16_t* Key) {
    size_t i = 0;
    for (; Key[i] != 0; ++i) {
        if (i >= Text.size()) return false;
        WideChar c = Text[i];
        if (c >= u'a' && c <= u'z') c = WideChar(c - 32);
        if (c != Key[i]) return false;
    }
    return true;
}

// Characters no link may hold: controls, white space, and the invisible format and bidi marks
// that make a link read differently from where it goes.
bool ForbiddenInLink(WideChar C) noexcept {
    return C <= 32 || (C >= 0x7F && C <= 0xA0) || C == 0xAD || (C >= 0x2000 && C <= 0x200F) ||
           (C >= 0x2028 && C <= 0x202F) || (C >= 0x2060 && C <= 0x206F) || C == 0x3000 || C == 0xFEFF;
}

bool IsHex(WideChar C) noexcept {
    return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F');
}

// The URL's UTF-8 bytes with everything outside the URL characters percent-encoded (a '%' that
// starts an escape already is kept).
UnicodeString PercentEncoded(UnicodeStringView Url) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    static const char16_t allowed[] = u"-._~:/?#[]@!$&'()*+,;=";
    // Encoding works on bytes, so one character can give several escapes: U+00E9 is the bytes C3
    // A9 and becomes "%C3%A9".
    const std::string bytes = Utf16ToUtf8(Url);
    UnicodeString out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        const bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        bool keep = alnum || (b < 128 && std::char_traits<char16_t>::find(allowed, std::size(allowed) - 1,
                                                                          char16_t(b)) != nullptr);
        // Encoding an escape again would change the address, "%20" turning into "%2520". A '%'
        // without two hex digits after it, or too near the end to have them, becomes "%25".
        if (b == '%')
            keep = i + 2 < bytes.size() && IsHex(WideChar(uint8_t(bytes[i + 1]))) &&
                   IsHex(WideChar(uint8_t(bytes[i + 2])));
        if (keep) {
            out += char16_t(b);
        } else {
            out += u'%';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

// Receives the events of vesWalkRange and builds each paragraph in fLine, which EndParagraph hands
// to the sink. The tag stack is kept between paragraphs, so a style can span lines; after the walk
// the caller has to call SetTags with no kinds and emit Line() to close what is still open.
class THtmlWriter {
public:
    THtmlWriter(TVelinToHTML& Owner, TVelinEdit& Edit, bool Dyn, TveFormatSink& Sink)
        : fOwner(Owner), fDyn(Dyn), fSink(Sink) {
        fCodes = Edit.StaticFormat();
        fHighlightColor = vesHighlightColor(Edit);
        fHighlightBackgnd = vesHighlightBackgnd(Edit);
        // With TabStops of 4 a tab becomes four entities; with zero or less fTab stays empty and a
        // tab writes nothing.
        const int32_t tab = std::min(Edit.TabStops(), vesMaxHtmlTab);
        for (int32_t i = 0; i < tab; ++i) fTab += u"&nbsp;";
        TFont& alt = Edit.AltFont();
        fAltFontTag = u"<FONT FACE=\"" + Escaped(alt.Name()) + u"\" STYLE=\"" + FontSize(alt.Size()) + u"\">";
    }

    // ---- The tag stack ----
    // Brings the open tags to the style (Style, Attr): closes from the top of the stack what the
    // new style no longer has, in the reverse order of opening, then opens what it lacks.
    void StyleChange(TVelinFontStyles Style, const DynInfoRec& Attr) {
        uint8_t eff = Style.Bits() & 0x3F;
        TColor fg = vesNoColor;
        TColor bg = vesNoColor;
        bool fgUsed = false;
        bool bgUsed = false;
        if (fDyn && vesIsActiveAttr(Attr)) {
            // An active attribute replaces the bits of the style passed in; it does not add to
            // them.
            eff = Attr.DynStyle & 0x3F;
            fgUsed = !vesIsNoColor(Attr.Foregnd);
            bgUsed = !vesIsNoColor(Attr.Backgnd);
            if (fgUsed) fg = Attr.Foregnd;
            if (bgUsed) bg = Attr.Backgnd;
        }
        // The highlight style's colours stand where the attribute gives none (the highlight bit
        // and the colour kind are the same bit).
        const bool highlight = (eff & (1u << vfsHighlight)) != 0;
        // An attribute colour needs the colour tag even without the highlight bit. With the bit
        // set and only a foreground given, the background comes from the highlight style.
        if (fgUsed || bgUsed) eff |= vesKindColour;
        if (!fgUsed && highlight) fg = fHighlightColor;
        if (!bgUsed && highlight) bg = fHighlightBackgnd;
        SetTags(eff, fg, bg);
    }

    // Each stack level adds one kind to the level below, so a kind lower down can be closed only
    // after those above it. From bold then italic to italic alone: top is 3, Eff 2, close 1; both
    // levels hold bold, so i falls to -1 and the line gets "</I></B><I>".
    void SetTags(uint8_t Eff, TColor Fg, TColor Bg) {
        const uint8_t top = fTop >= 0 ? fStack[fTop] : 0;
        uint8_t close = uint8_t(top & ~Eff);
        // New colours need a new tag although the kind itself stays, so an open colour tag is
        // closed too.
        if ((Fg != fFore || Bg != fBack) && (top & vesKindColour)) close |= vesKindColour;
        int i = fTop;
        while (i >= 0 && (fStack[i] & close)) --i;
        // What stays open. It is a subset of Eff, since the loop above stopped at a level free of
        // all kinds to close.
        uint8_t base = i >= 0 ? fStack[i] : 0;
        for (int level = fTop; level > i; --level) {
            const uint8_t below = level > 0 ? fStack[level - 1] : 0;
            CloseTag(uint8_t(fStack[level] & ~below));
        }
        // Set before the opening loop, because OpenTag builds the colour tag from these two
        // fields.
        fFore = Fg;
        fBack = Bg;
        for (int kind = 0; kind <= 5; ++kind) {
            const uint8_t bit = uint8_t(1u << kind);
            // Skips kinds not wanted or already open. Each push adds a kind that base lacked, so
            // the six stack places cannot overflow.
            if (!(Eff & bit) || (base & bit)) continue;
            base |= bit;
            fStack[++i] = base;
            OpenTag(bit);
        }
        fTop = i;
    }

    void OpenTag(uint8_t Kind) {
        switch (Kind) {
        case 1:
            fLine += u"<B>";
            break;
        case 2:
            fLine += u"<I>";
            break;
        case 4:
            fLine += u"<U>";
            break;
        case 8:
            fLine += u"<S>";
            break;
        case vesKindColour: {
            // A text holds few colour pairs, each opened many times.
            const uint64_t key = (uint64_t(uint32_t(fFore)) << 32) | uint32_t(fBack);
            // try_emplace reports whether the pair is new, so its tag is composed once. The casts
            // to uint32_t in the key keep a negative colour's sign from spreading into the other
            // half.
            auto [tag, added] = fColourTags.try_emplace(key);
            if (added) {
                const UnicodeString fore = HexColour(fFore);
                const UnicodeString back = HexColour(fBack);
                tag->second = u"<FONT STYLE=\"";
                if (!fore.empty()) tag->second += u"color: " + fore;
                if (!fore.empty() && !back.empty()) tag->second += u"; ";
                if (!back.empty()) tag->second += u"background-color: " + back;
                tag->second += u"\">";
            }
            fLine += tag->second;
            break;
        }
        case vesKindAltFont:
            fLine += fAltFontTag;
        }
    }

    void CloseTag(uint8_t Kind) {
        switch (Kind) {
        case 1:
            fLine += u"</B>";
            break;
        case 2:
            fLine += u"</I>";
            break;
        case 4:
            fLine += u"</U>";
            break;
        case 8:
            fLine += u"</S>";
            break;
        default:
            fLine += u"</FONT>";
        }
    }

    // ---- The walk's events ----
    void BeginParagraph(int32_t, UnicodeStringView, int32_t&, bool, bool) {}

    // Spaces followed by a space (the next character of the paragraph counts) become non-breaking.
    void Text(const WideChar* Chars, int32_t Count) {
        int32_t run = 0;
        for (int32_t i = 0; i < Count; ++i) {
            const WideChar c = Chars[i];
            if (c > u'>' || (c > u' ' && c != u'&' && c != u'<' && c != u'>')) continue;
            UnicodeStringView entity; // empty for a tab
            switch (c) {
            case u' ':
                // Reads one character past Count at the end, so Chars must point into a longer or
                // terminated text. "a  b" gives "a&nbsp; b": the last space of a run stays plain,
                // and the line can still wrap there.
                if (Chars[i + 1] != u' ') continue;
                entity = u"&nbsp;";
                break;
            case u'\t':
                break;
            case u'&':
                entity = vesAmpTag;
                break;
            case u'<':
                entity = vesLtTag;
                break;
            case u'>':
                entity = vesGtTag;
                break;
            default:
                continue;
            }
            fLine.append(Chars + run, size_t(i - run));
            if (entity.empty())
                fLine += fTab;
            else
                fLine += entity;
            run = i + 1;
        }
        fLine.append(Chars + run, size_t(Count - run));
    }

    // Accepts a stretch as a link only if its attribute names a link row and the text itself fits
    // that row. A true result leaves the URL in fUrl and its row in fRow for Anchor, which has to
    // be called before the next IsLink.
    bool IsLink(const DynInfoRec& Attr, UnicodeStringView Text, int32_t From, int32_t To) {
        if (!fOwner.UrlsAsATags() || !fDyn || !vesIsActiveAttr(Attr)) return false;
        const int32_t row = Attr.Context - vesFirstLinkContext;
        if (row < 0 || row >= 15 || !vesLinkRows[row].Safe) return false;
        fUrl.clear();
        for (int32_t i = From; i < To; ++i) {
            const WideChar c = Text[size_t(i)];
            // Skipped before the ban is tested, so a style change inside a link does not reject it
            // by itself.
            if (fCodes && vesIsStyleCode(c)) continue;
            if (ForbiddenInLink(c)) return false;
            fUrl += c;
        }
        fRow = row;
        const TLinkRow& link = vesLinkRows[row];
        if (link.Key[0] != 0)
            return fUrl.size() > std::char_traits<char16_t>::length(link.Key) &&
                   StartsWithKey(fUrl, link.Key);
        // An "@" with something on both sides: "a@b" passes, "@b" and "a@" do not.
        const size_t at = fUrl.find(u'@');
        return at != UnicodeString::npos && at > 0 && at + 1 < fUrl.size();
    }

    // The link IsLink just accepted.
    void Anchor(UnicodeStringView Text, int32_t From, int32_t To, TVelinFontStyles& Style) {
        // The codes inside the link are not written, but each still toggles Style; without this
        // the text after the link would carry the wrong style.
        if (fCodes)
            for (int32_t i = From; i < To; ++i) XORStyleCode(Style, Text[size_t(i)]);
        fLine += u"<A href=\"";
        // Percent-encoding first, then escaping: '&' is a URL character and passes the first step,
        // and the second makes it "&amp;" for the quoted attribute, while a double quote is
        // already "%22".
        fLine += Escaped(PercentEncoded(vesLinkRows[fRow].Prefix + fUrl));
        fLine += u"\">";
        fLine += Escaped(fUrl);
        fLine += u"</A>";
    }

    void EndParagraph(int32_t, bool) {
        fLine += u"<BR>";
        fSink.Emit(fLine);
        fLine.clear();
        if (OnParagraph) OnParagraph();
    }

    UnicodeString& Line() noexcept { return fLine; }
    std::function<void()> OnParagraph;

private:
    TVelinToHTML& fOwner;
    bool fDyn;
    TveFormatSink& fSink;
    bool fCodes = false;
    TColor fHighlightColor = vesNoColor;
    TColor fHighlightBackgnd = vesNoColor;
    UnicodeString fTab;
    UnicodeString fAltFontTag;
    std::unordered_map<uint64_t, UnicodeString> fColourTags; // by foreground and background
    // fStack[0 .. fTop]: the cumulative kind sets of the open tags, one kind more on each level.
    uint8_t fStack[6] = {};
    int fTop = -1;
    TColor fFore = vesNoColor; // colours of the open colour tag
    TColor fBack = vesNoColor;
    UnicodeString fLine;
    UnicodeString fUrl; // the link IsLink accepted, style codes left out, and its row
    int32_t fRow = 0;
};

} // namespace

TVelinToHTML::TVelinToHTML(TComponent* AOwner) : TVelinToFormattedText(AOwner) {}

void TVelinToHTML::RegisterProperties(TPropertyRegistry& R) {
    TVelinToFormattedText::RegisterProperties(R);
    R.Boolean(u"BodyTag", &TVelinToHTML::BodyTag, &TVelinToHTML::SetBodyTag).Default(true);
    R.Boolean(u"HeadTag", &TVelinToHTML::HeadTag, &TVelinToHTML::SetHeadTag).Default(true);
    R.Boolean(u"UrlsAsATags", &TVelinToHTML::UrlsAsATags, &TVelinToHTML::SetUrlsAsATags).Default(true);
    R.String(u"Title", &TVelinToHTML::Title, &TVelinToHTML::SetTitle);
    R.Boolean(u"BaseFont", &TVelinToHTML::BaseFont, &TVelinToHTML::SetBaseFont).Default(true);
    R.String(u"DocType", &TVelinToHTML::DocType, &TVelinToHTML::SetDocType);
    R.Boolean(u"ForceFont", &TVelinToHTML::ForceFont, &TVelinToHTML::SetForceFont).Default(false);
}

const TPropertyRegistry* TVelinToHTML::PublishedProperties() const {
    return &PublishedPropertiesOf<TVelinToHTML>();
}

uint32_t TVelinToHTML::ClipboardFormat() {
    static const uint32_t format = RegisterClipboardFormat(u"HTML Format");
    return format;
}

// Wraps a fragment for the clipboard's HTML format, whose header gives the places of document and
// fragment as byte offsets. Fragment has to be UTF-8 already, both for the count and because the
// document declares that charset.
std::string vesHtmlClipboardDocument(const std::string& Fragment) {
    static const std::string docStart = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">";
    static const std::string bodyStart = "<html><head><META http-equiv=Content-Type content=\"text/html; "
                                         "charset=utf-8\"></head><body><!--StartFragment-->";
    static const std::string docEnd = "<!--EndFragment--></body></html>";
    auto field = [](const char* Name, int64_t Value) {
        char text[48];
        // At least eight digits, zero-filled: 97 becomes "StartHTML:00000097" and a line end.
        std::snprintf(text, sizeof text, "%s%.8lld\r\n", Name, static_cast<long long>(Value));
        return std::string(text);
    };
    // Offsets count from the first byte of the header, whose own size depends on their digits
    // (eight, or more beyond 99,999,999 bytes): settled by recomputing until it stays the same.
    std::string header;
    // The size with eight-digit offsets: 13 + 20 + 18 + 24 + 22 bytes for the five lines. The
    // first pass therefore settles it unless an offset needs a ninth digit.
    size_t headerSize = 97;
    for (;;) {
        const int64_t startHtml = int64_t(headerSize);
        const int64_t startFragment = startHtml + int64_t(docStart.size() + bodyStart.size());
        const int64_t endFragment = startFragment + int64_t(Fragment.size());
        const int64_t endHtml = endFragment + int64_t(docEnd.size());
        header = "Version:1.0\r\n" + field("StartHTML:", startHtml) + field("EndHTML:", endHtml) +
                 field("StartFragment:", startFragment) + field("EndFragment:", endFragment);
        if (header.size() == headerSize) break;
        headerSize = header.size();
    }
    std::string out = header;
    out += docStart;
    out += bodyStart;
    out += Fragment;
    out += docEnd;
    return out;
}

std::string TVelinToHTML::FormatForClipboard() {
    return vesHtmlClipboardDocument(Utf16ToUtf8(Selection()));
}

// Writes the opening tags, lets vesWalkRange drive the writer over the range, then writes the
// closing tags. Both share one sink, so the order of the calls is the order of the output.
void TVelinToHTML::getFormattedText(TVelinNavigator* Start, TVelinNavigator* Stop, TStream* Stream,
                                    TStrings* Lines) {
    TVelinEdit* edit = VelinEdit();
    if (edit == nullptr) return;
    const TveRange range = vesRangeOf(*edit, Start, Stop);
    PrepareAttributes(range.StartPar, range.StopPar);
    StartProgress();
    const bool dyn = DynFormat();
    TveFormatSink sink(Stream, Lines, fUTF8 ? TveFormatSink::leUtf8 : TveFormatSink::leUtf16);
    THtmlWriter writer(*this, *edit, dyn, sink);

    if (range.Whole) {
        if (!fDocType.empty()) sink.Emit(u"<!DOCTYPE HTML PUBLIC \"" + Escaped(fDocType) + u"\">");
        if (fHeadTag) {
            sink.Emit(u"<HTML>");
            sink.Emit(u"<HEAD>");
        }
        if (!fTitle.empty()) sink.Emit(u"<TITLE>" + Escaped(fTitle) + u"</TITLE>");
        if (fHeadTag) sink.Emit(u"</HEAD>");
    }
    if (fBodyTag)
        sink.Emit(u"<BODY BGCOLOR=" + HexColour(edit->Color()) + u" TEXT=" + HexColour(edit->Font().Color()) +
                  u">");
    const UnicodeString fontTag = FontTag(edit->Font());
    if (fBaseFont) sink.Emit(u"<BASEFONT " + fontTag.substr(5));
    switch (edit->Alignment()) {
    case taRightJustify:
        sink.Emit(u"<DIV ALIGN=RIGHT>");
        break;
    case taCenter:
        sink.Emit(u"<DIV ALIGN=CENTER>");
        break;
    default:
        sink.Emit(u"<DIV ALIGN=LEFT>");
    }
    // The surrounding FONT tag is used only when no BASEFONT already carries the same font.
    const bool forceFont = fForceFont && !fBaseFont;
    if (forceFont) sink.Emit(fontTag);

    writer.OnParagraph = [this] { Progress(false); };
    vesWalkRange(*edit, range, Start->Style(), dyn, writer);

    // Closes the tags the last paragraph left open. This has to come before "</FONT>" and
    // "</DIV>", or the elements would overlap.
    writer.SetTags(0, vesNoColor, vesNoColor);
    if (forceFont) {
        writer.Line() += u"</FONT>";
        sink.Emit(writer.Line());
        sink.Emit(u"");
    } else {
        sink.Emit(writer.Line());
    }
    sink.Emit(u"</DIV>");
    if (range.Whole) {
        if (fBodyTag) sink.Emit(u"</BODY>");
        if (fHeadTag) sink.Emit(u"</HTML>");
    }
    sink.Flush();
}

} // namespace velin
