// The editor's text as string lists: the whole text with its encoding and form-stream property,
// one item per paragraph, and one item per display line.
#pragma once

#include "platform/Strings.h"
#include "support/Navigator.h"

#include <memory>

namespace velin {

class TVelinEdit;

// The whole text of Memo as a string list. Count, items, Insert and Delete come from the derived
// adapters; text, clearing, streams and the form-stream property "Strings" are the editor's.
class TVelinEditStrings : public TStrings {
public:
    explicit TVelinEditStrings(TVelinEdit* AMemo) : Memo(AMemo) {}

    TVelinEdit* const Memo;

    // From another editor's adapter: that editor's text (as UTF-16). From any other TStrings: its
    // text as it saves itself, loaded with encoding detection. Anything else: TPersistent's rule.
    void Assign(TPersistent* Source) override;
    void Clear() override;
    UnicodeString GetTextStr() const override;
    void SetTextStr(const UnicodeString& Value) override;

    // Reads from the stream's position to its end. With Encoding null: a UTF-8, UTF-16 LE or
    // UTF-16 BE mark selects that encoding; without a mark the bytes are UTF-8 when they are valid
    // UTF-8 and Windows-1252 otherwise (so that saving writes the same bytes back). A given
    // Encoding's mark is skipped only if present. The encoding found becomes the editor's Encoding.
    void LoadFromStream(TStream& Stream, const TEncoding* Encoding = nullptr) override;
    // Writes the text in Encoding, or, when null, the editor's Encoding, or else TEncoding::Default(),
    // preceded by the encoding's mark when WriteBOM() is on; the encoding becomes the editor's.
    void SaveToStream(TStream& Stream, const TEncoding* Encoding = nullptr) override;

    // "Strings": the paragraphs as stored (style codes included), written when the text is not
    // empty. Reading replaces the text by the strings read, one paragraph each.
    void DefineProperties(TFiler& Filer) override;

protected:
    // The outermost update is an update lock of the editor.
    void SetUpdateState(bool Updating) override;

    // Appends s as the last paragraph, or fills the empty last paragraph with s + CR LF; returns
    // the paragraph index of s.
    int AppendParagraph(const UnicodeString& S);
};

// One item per paragraph; a text ending in a break has no empty last item, an empty text none.
class TVelinParaStrings : public TVelinEditStrings {
public:
    using TVelinEditStrings::TVelinEditStrings;

    int GetCount() const override;
    UnicodeString Get(int Index) const override;
    // Replaces paragraph Index (S may hold breaks); an index at or beyond the count first appends
    // empty paragraphs.
    void Put(int Index, const UnicodeString& S) override;
    // The object attached to the paragraph (null for a compact one); storing promotes it.
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;
    int Add(const UnicodeString& S) override;
    void Insert(int Index, const UnicodeString& S) override;
    void Delete(int Index) override;
};

// One item per display line.
class TVelinLinesStrings : public TVelinEditStrings {
public:
    using TVelinEditStrings::TVelinEditStrings;

    int GetCount() const override;
    UnicodeString Get(int Index) const override;
    // Replaces the characters of display line Index; ignored beyond the last line.
    void Put(int Index, const UnicodeString& S) override;
    int Add(const UnicodeString& S) override;
    // Ignored beyond the line count; at the line count, appends.
    void Insert(int Index, const UnicodeString& S) override;
    // Removes line Index with the break that ends its paragraph; ignored beyond the count.
    void Delete(int Index) override;

private:
    // Scratch view of a paragraph's lines (created on first use).
    TLinesList& LinesView() const;
    mutable std::unique_ptr<TLinesList> fLinesStrings;
};

} // namespace velin
