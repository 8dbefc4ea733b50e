// The string-list adapters of TVelinEdit: encodings and byte-order marks, the form-stream
// property "Strings", and the paragraph and display-line views.
#include "editor/StringAdapters.h"

#include "editor/VelinEdit.h"
#include "platform/Filer.h"
#include "support/EncodedStreams.h"

#include <algorithm>

namespace velin {

namespace {

// Compares by identity. The two encodings accepted here go to the editor as raw bytes, with its
// second stream argument true for ASCII and false for UTF-16; all others pass through a converting
// stream.
bool LoadsDirectly(const TEncoding* E) noexcept {
    return E == TEncoding::Unicode() || E == TEncoding::ASCII();
}

// A navigator on Edit's text that edits do not move (not registered).
struct TScratchNav : TVelinNavigator {
    // Because edits leave it where it was, its position is good only until the text changes: read
    // from it before an edit, or create it after one.
    explicit TScratchNav(TVelinEdit* Edit) : TVelinNavigator(nullptr) { SetVEdit(Edit); }
};

// Relies on the list holding at least one paragraph, even for an empty text; with a count of 0 the
// index would be -1.
bool LastParagraphEmpty(TVelinEdit& Edit) {
    TParagraphsList& list = *Edit.IParList();
    return GetParLength(*list.ParPointers(list.Count() - 1)) == 0;
}

} // namespace

// ---- TVelinEditStrings ---------------------------------------------------------------------------

void TVelinEditStrings::Assign(TPersistent* Source) {
    // Must be tested before TStrings, which this class also derives from. This path hands UTF-16
    // straight to the editor, so no encoding detection runs and the stored encoding stays as it
    // is.
    if (auto* edit = dynamic_cast<TVelinEditStrings*>(Source)) {
        TMemoryStream text;
        edit->Memo->SaveToStream(text, false);
        text.SetPosition(0);
        Memo->LoadFromStream(text, false);
        return;
    }
    if (auto* strings = dynamic_cast<TStrings*>(Source)) {
        TMemoryStream text;
        strings->SaveToStream(text);
        text.SetPosition(0);
        LoadFromStream(text);
        return;
    }
    TStrings::Assign(Source);
}

void TVelinEditStrings::Clear() {
    Memo->Clear();
}

UnicodeString TVelinEditStrings::GetTextStr() const {
    return Memo->Text();
}

void TVelinEditStrings::SetTextStr(const UnicodeString& Value) {
    // Only a pointer is passed, without a length, so the text ends at the first 0 character.
    Memo->SetTextBuf(Value.c_str());
}

void TVelinEditStrings::SetUpdateState(bool Updating) {
    if (Updating)
        Memo->BeginUpdate();
    else
        Memo->EndUpdate();
}

void TVelinEditStrings::LoadFromStream(TStream& Stream, const TEncoding* Encoding) {
    const int64_t start = Stream.Position();
    uint8_t head[16];
    int64_t headLength = 0;
    // A stream may return fewer bytes than asked for, so reading goes on until the head is full or
    // nothing more comes; a short head is valid.
    while (headLength < int64_t(sizeof head)) {
        const int64_t n = Stream.Read(head + headLength, int64_t(sizeof head) - headLength);
        if (n <= 0) break;
        headLength += n;
    }
    const TEncoding* encoding = Encoding;
    // Yields the length of the mark and may replace a null encoding by the one it finds. A UTF-8
    // mark gives 3, a UTF-16 mark 2.
    const int mark = TEncoding::GetBufferEncoding(head, size_t(headLength), encoding);
    if (LoadsDirectly(encoding)) {
        Memo->SetEncoding(encoding);
        SetEncoding(encoding);
        // The head has already been consumed, so the stream goes back to just behind the mark;
        // this path therefore needs a stream that can seek.
        Stream.SetPosition(start + mark);
        Memo->LoadFromStream(Stream, encoding == TEncoding::ASCII());
        return;
    }

    // The rest of the stream, looked at whole: text without a mark is UTF-8 only when all of it is.
    TBytes copy;
    const uint8_t* bytes;
    size_t count;
    if (auto* memory = dynamic_cast<TMemoryStream*>(&Stream)) {
        // A memory stream is decoded in place from its own buffer, counted from the original
        // position rather than the one the head read left behind.
        bytes = memory->Memory() + start;
        count = size_t(std::max<int64_t>(memory->Size() - start, 0));
    } else {
        // Starting the copy with the head keeps those bytes without seeking back, so forward-only
        // streams work here.
        copy.assign(head, head + headLength);
        uint8_t block[65536];
        for (;;) {
            const int64_t n = Stream.Read(block, sizeof block);
            if (n <= 0) break;
            copy.insert(copy.end(), block, block + n);
        }
        bytes = copy.data();
        count = copy.size();
    }
    // The mark found in the head is the mark here; text without one (or given as Default()) is
    // measured by the decoding stream once, which falls back to Windows-1252 unless all of it is UTF-8.
    const size_t skip = std::min(size_t(mark), count);
    TDecodingStream text(bytes + skip, count - skip, encoding);
    Memo->SetEncoding(text.DecodedAs());
    SetEncoding(text.DecodedAs());
    Memo->LoadFromStream(text, false);
}

void TVelinEditStrings::SaveToStream(TStream& Stream, const TEncoding* Encoding) {
    // An explicit argument wins over the editor's encoding, and the default applies only when both
    // are null.
    const TEncoding* encoding = Encoding           ? Encoding
                                : Memo->Encoding() ? Memo->Encoding()
                                                   : TEncoding::Default();
    if (WriteBOM()) {
        // The mark goes to the target stream directly, ahead of the converter, because its bytes
        // are already in their final form. An encoding without a mark writes nothing.
        const TBytes mark = encoding->GetPreamble();
        if (!mark.empty()) Stream.WriteBuffer(mark.data(), int64_t(mark.size()));
    }
    if (LoadsDirectly(encoding)) {
        Memo->SaveToStream(Stream, encoding == TEncoding::ASCII());
    } else {
        TEncodingStream converted(Stream, encoding);
        Memo->SaveToStream(converted, false);
        converted.Finish();
    }
    Memo->SetEncoding(encoding);
    SetEncoding(encoding);
}

void TVelinEditStrings::DefineProperties(TFiler& Filer) {
    Filer.DefineProperty(
        u"Strings",
        [this](TReader& Reader) {
            // Joined by CR LF and loaded in one pass; each string is taken up to its first 0, as an
            // insertion would take it.
            UnicodeString text;
            Reader.ReadListBegin();
            for (bool first = true; !Reader.EndOfList(); first = false) {
                const UnicodeString s = Reader.ReadString();
                // Testing a flag instead of whether the text is empty keeps leading empty strings:
                // "" and "x" give CR LF "x", which is two paragraphs.
                if (!first) text += u"\r\n";
                text.append(s.c_str());
            }
            Reader.ReadListEnd();
            TStringsUpdate update(*this);
            TMemoryStream stream;
            // The size is in bytes, two per UTF-16 unit: "ab" and "c" join to 5 units, so 10
            // bytes.
            stream.WriteBuffer(text.data(), int64_t(text.size() * 2));
            stream.SetPosition(0);
            Memo->LoadFromStream(stream, false);
        },
        [this](TWriter& Writer) {
            TParagraphsList& list = *Memo->IParList();
            Writer.WriteListBegin();
            // Uses the raw paragraph count, so an empty last paragraph is written too and a final
            // break survives reading back.
            for (int32_t i = 0; i < list.Count(); ++i) Writer.WriteString(vesParText(*list.ParPointers(i)));
            Writer.WriteListEnd();
        },
        Memo->CharCount() > 0);
}

int TVelinEditStrings::AppendParagraph(const UnicodeString& S) {
    TParagraphsList& list = *Memo->IParList();
    Memo->SetSelStart(Memo->CharCount());
    // With text "a", adding "b" gives "a", CR LF, "b" and returns 1. With "a" CR LF, the empty
    // paragraph 1 takes "b" and a new empty one follows, so the index is taken before the
    // insertion.
    if (!LastParagraphEmpty(*Memo)) {
        Memo->SetSelText(u"\r\n" + S);
        return list.Count() - 1;
    }
    const int index = list.Count() - 1;
    Memo->SetSelText(S + u"\r\n");
    return index;
}

// ---- TVelinParaStrings ---------------------------------------------------------------------------

int TVelinParaStrings::GetCount() const {
    const int32_t count = Memo->ParagraphCount();
    // "a" CR LF has two paragraphs but counts as one item; an empty text has one empty paragraph
    // and counts as none.
    return LastParagraphEmpty(*Memo) ? count - 1 : count;
}

UnicodeString TVelinParaStrings::Get(int Index) const {
    return UnicodeString(vesParText(*Memo->IParList()->ParPointers(Index)));
}

void TVelinParaStrings::Put(int Index, const UnicodeString& S) {
    if (Index < 0) throw EListError();
    TParagraphsList& list = *Memo->IParList();
    TStringsUpdate update(*this);
    // Each pass adds one break at the end and the count is read again: with 1 paragraph and Index
    // 3, three breaks are added. The paragraph is looked up only after this.
    while (Index >= list.Count()) {
        Memo->SetSelStart(Memo->CharCount());
        Memo->SetSelText(u"\r\n");
    }
    const ParInfo& par = *list.ParPointers(Index);
    Memo->SetSelStart(par.StartOffset);
    Memo->SetSelLength(GetParLength(par));
    Memo->SetSelText(S);
}

TObject* TVelinParaStrings::GetObject(int Index) const {
    const ParInfo& par = *Memo->IParList()->ParPointers(Index);
    // The extra record is read only when the flag says the paragraph has one.
    return par.ParState.Contains(vepHasExtra) ? par.ParExtra->pObject : nullptr;
}

void TVelinParaStrings::PutObject(int Index, TObject* AObject) {
    ParInfo& par = *Memo->IParList()->ParPointers(Index);
    // Has to run before the store, since a compact paragraph has no extra record to hold the
    // object. Storing null promotes it as well.
    SetParExtras(par);
    par.ParExtra->pObject = AObject;
}

int TVelinParaStrings::Add(const UnicodeString& S) {
    return AppendParagraph(S);
}

void TVelinParaStrings::Insert(int Index, const UnicodeString& S) {
    TParagraphsList& list = *Memo->IParList();
    if (Index < 0) throw EListError();
    Memo->SetSelLength(0);
    // Compares with the raw count, so an index on the empty last paragraph inserts before it.
    // Larger indexes append one paragraph and, unlike Put, add no padding.
    if (Index < list.Count()) {
        Memo->SetSelStart(list.ParPointers(Index)->StartOffset);
        Memo->SetSelText(S + u"\r\n");
    } else {
        Memo->SetSelStart(Memo->CharCount());
        Memo->SetSelText(u"\r\n" + S);
    }
}

void TVelinParaStrings::Delete(int Index) {
    TParagraphsList& list = *Memo->IParList();
    const ParInfo& par = *list.ParPointers(Index);
    const bool last = Index == list.Count() - 1;
    Memo->SetSelStart(par.StartOffset);
    // The 2 covers the CR LF, which the last paragraph lacks. In "ab" CR LF "cd", deleting item 0
    // removes 4 characters; deleting item 1 removes 2 and leaves the break, which GetCount does
    // not count as an item.
    Memo->SetSelLength(GetParLength(par) + (last ? 0 : 2));
    Memo->ClearSelection();
}

// ---- TVelinLinesStrings --------------------------------------------------------------------------

TLinesList& TVelinLinesStrings::LinesView() const {
    // The view is shared by the methods of this adapter and keeps the paragraph set last, so a
    // caller must set LLPar before reading lines from it.
    if (!fLinesStrings) fLinesStrings = std::make_unique<TLinesList>();
    return *fLinesStrings;
}

int TVelinLinesStrings::GetCount() const {
    TParagraphsList& list = *Memo->IParList();
    const int32_t lines = list.fTrueLineCount;
    TLinesList& view = LinesView();
    view.LLPar = list.ParPointers(list.Count() - 1);
    const LineInfo last = view.Items(view.Count() - 1);
    // An empty last display line is not counted, matching the paragraph adapter.
    return last.Stop == last.Start ? lines - 1 : lines;
}

UnicodeString TVelinLinesStrings::Get(int Index) const {
    // Checks against the full line count, so the empty last line that GetCount leaves out can
    // still be read. Put uses the same bound but returns silently.
    if (Index < 0 || Index >= Memo->IParList()->fTrueLineCount) throw EListError();
    return Memo->LinesArray(Index);
}

void TVelinLinesStrings::Put(int Index, const UnicodeString& S) {
    if (Index < 0 || Index >= Memo->IParList()->fTrueLineCount) return;
    TScratchNav nav(Memo);
    nav.SetTrueLineNumber(Index);
    const LineInfo line = vesLineAt(*nav.Par(), nav.ParLine());
    Memo->SetSelStart(nav.Pos());
    Memo->SetSelLength(line.Stop - line.Start);
    Memo->SetSelText(S);
    // Scrolling the caret into view joins here.
}

int TVelinLinesStrings::Add(const UnicodeString& S) {
    const int par = AppendParagraph(S);
    Memo->SetSelStart(Memo->CharCount());
    // Scrolling the caret into view joins here.
    TScratchNav nav(Memo);
    // Created after the append, the navigator sees the new text and turns the paragraph index into
    // a display line index.
    nav.SetParNumber(par);
    return nav.TrueLineNumber();
}

void TVelinLinesStrings::Insert(int Index, const UnicodeString& S) {
    const int32_t lines = Memo->IParList()->fTrueLineCount;
    if (Index < 0 || Index > lines) return;
    if (Index < lines) {
        TScratchNav nav(Memo);
        nav.SetTrueLineNumber(Index);
        Memo->SetSelStart(nav.Pos());
        // When the line lies inside a wrapped paragraph, the added break splits that paragraph
        // there.
        Memo->SetSelText(S + u"\r\n");
    } else {
        Memo->SetSelStart(Memo->CharCount());
        Memo->SetSelText(u"\r\n" + S);
    }
    // Scrolling the caret into view joins here.
}

void TVelinLinesStrings::Delete(int Index) {
    if (Index < 0 || Index >= GetCount()) return;
    TParagraphsList& list = *Memo->IParList();
    TScratchNav nav(Memo);
    nav.SetTrueLineNumber(Index);
    ParInfo* par = nav.Par();
    const int32_t lineNb = nav.ParLine();
    TLinesList& view = LinesView();
    // Needed even though the view exists: the GetCount call above left it on the last paragraph.
    view.LLPar = par;
    const LineInfo line = view.Items(lineNb);
    const bool endsParagraph = lineNb == view.Count() - 1;
    const bool lastParagraph = nav.ParNumber() == list.Count() - 1;
    Memo->SetSelStart(nav.Pos());
    // A wrapped line inside a paragraph has no break of its own, so only its characters go. A
    // 2-character line ending a paragraph other than the last selects 4.
    Memo->SetSelLength(line.Stop - line.Start + (endsParagraph && !lastParagraph ? 2 : 0));
    Memo->ClearSelection();
    // Scrolling the caret into view joins here.
}

} // namespace velin
