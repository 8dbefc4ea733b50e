// A first use of Velin: an editor on the headless back end loads text, highlights it with a keyword
// list and a comment range, and the program prints each highlighted stretch.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "platform/SysUtils.h"

#include <cstdio>

using namespace velin;

int main() {
    // A program without a display runs on the headless back end; a GUI program installs the Qt one.
    headless::InstallHeadlessBackEnd();

    TVelinEdit edit(nullptr);
    edit.Keywords()->AddKeyWord(u"int", TWordOptions{woWholeWordsOnly, woMatchCase},
                                TVelinFontStyles{vfsBold}, 1, 0, clNone, clBlue);
    edit.Keywords()->AddKeyWord(u"return", TWordOptions{woWholeWordsOnly, woMatchCase},
                                TVelinFontStyles{vfsBold}, 1, 0, clNone, clBlue);
    edit.StartStopKeys()->AddStartStopKey(u"/*", u"*/", TWordOptions{}, TVelinFontStyles{vfsItalic}, 2, 0,
                                          clNone, clGreen, false);

    edit.SetText(u"/* The answer. */\r\nint answer() {\r\n    return 42;\r\n}");
    edit.ReApplyKeywords();
    edit.DoDynParse(0, edit.ParagraphCount() - 1, false);

    std::printf("%d paragraphs, %d characters\n", edit.ParagraphCount(), edit.CharCount());
    // Walk the attribute records from the start of the text; each one holds until the next.
    TVelinNavigator nav(&edit);
    nav.SetPos(0);
    int found = 0;
    while (nav.NextDyn()) {
        const int32_t start = nav.Pos();
        const int32_t context = nav.Context();
        if (context == 0) continue;
        TVelinNavigator stop(&edit);
        stop.Assign(nav);
        const int32_t end = stop.NextDyn() ? stop.Pos() : edit.CharCount();
        const std::string text = Utf16ToUtf8(edit.GetTextPart(start, end));
        std::printf("%s at %d: \"%s\"\n", context == 1 ? "keyword" : "comment", start, text.c_str());
        ++found;
    }
    return found == 3 ? 0 : 1;
}
