// Saving the editor's text as a plain stream when it holds empty paragraphs, a new editor's
// included, in every combination of 8-bit or UTF-16, break kind and the blank and code options.
#include "editor/VelinEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velin;

namespace {

std::string Encoded(UnicodeStringView Text, bool Ascii) {
    if (Ascii) return std::string(Text.begin(), Text.end());
    return std::string(reinterpret_cast<const char*>(Text.data()), Text.size() * 2);
}

// What a save in Mode gives for Pars: bit 0 8-bit, bit 1 stray code pairs stripped, bit 2
// trailing blanks dropped; bits 3-4 the break kind.
struct TSaveMode {
    bool Ascii, Strip, Trim;
    TVelinLineBreak Break;
    explicit TSaveMode(int Mode)
        : Ascii(Mode & 1), Strip(Mode & 2), Trim(Mode & 4), Break(TVelinLineBreak(Mode >> 3)) {}
};

std::string Expected(const std::vector<UnicodeString>& Pars, const TSaveMode& M) {
    const UnicodeStringView breaks[] = {u"\r\n", u"\n\r", u"\r", u"\n"};
    UnicodeString text;
    for (size_t i = 0; i < Pars.size(); ++i) {
        UnicodeString par = Pars[i];
        while (M.Trim && !par.empty() && (par.back() == u' ' || par.back() == u'\t')) par.pop_back();
        text += par;
        if (i + 1 < Pars.size()) text += breaks[M.Break];
    }
    return Encoded(text, M.Ascii);
}

std::string Saved(TVelinEdit& Edit, const TSaveMode& M) {
    Edit.SetLineBreak(M.Break);
    Edit.SetStripStrayCtrlCodes(M.Strip);
    TVelinEditOptions options = Edit.Options();
    if (M.Trim)
        options.Include(veoDiscardTrailingSpaces);
    else
        options.Exclude(veoDiscardTrailingSpaces);
    Edit.SetOptions(options);
    TMemoryStream out;
    Edit.SaveToStream(out, M.Ascii);
    return std::string(out.Bytes().begin(), out.Bytes().end());
}

TEST(EditorTextSave, ANewEditorSavesNothingInEveryMode) {
    for (int mode = 0; mode < 32; ++mode) {
        SCOPED_TRACE(mode);
        TVelinEdit edit(nullptr);
        EXPECT_EQ("", Saved(edit, TSaveMode(mode)));
        EXPECT_EQ(1, edit.ParagraphCount());
    }
}

TEST(EditorTextSave, EmptyParagraphsSaveInEveryMode) {
    const std::vector<std::vector<UnicodeString>> texts = {
        {u"", u""}, {u"", u"x  ", u"", u""}, {u" \t", u"", u"y"}};
    for (const auto& pars : texts) {
        for (int mode = 0; mode < 32; ++mode) {
            SCOPED_TRACE(::testing::Message() << pars.size() << " paragraphs, mode " << mode);
            const TSaveMode m(mode);
            TVelinEdit edit(nullptr);
            UnicodeString text;
            for (size_t i = 0; i < pars.size(); ++i) text += (i > 0 ? u"\r\n" : u"") + pars[i];
            edit.SetText(text);
            // Switching trailing blank removal on reloads the text: the reload saves it first.
            EXPECT_EQ(Expected(pars, m), Saved(edit, m));
            EXPECT_EQ(int32_t(pars.size()), edit.ParagraphCount());
        }
    }
}

} // namespace
