// File-dialog filters read from their "Description|patterns" form, and the default-extension rule.
#include "platform/Dialogs.h"
#include "platform/HostServices.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

using namespace velin;

namespace {

// Checks how a filter string is split into descriptions with pattern lists, which strings are
// refused, and when a file name receives the default extension. Each case stands alone, with no
// shared state.
TEST(DialogFilter, ParsesDescriptionsAndPatterns) {
    EXPECT_TRUE(ParseDialogFilter(u"").empty());
    EXPECT_EQ(ParseDialogFilter(u"Text files|*.TXT|All files|*.*"),
              (std::vector<TDialogFilter>{{u"Text files", {u"*.TXT"}}, {u"All files", {u"*.*"}}}));
    // Semicolons separate patterns only after the bar, so the description keeps its own. Blanks
    // around patterns are trimmed and the empty last one is dropped.
    EXPECT_EQ(ParseDialogFilter(u"Sources (*.cpp;*.h)|*.cpp; *.h ;"),
              (std::vector<TDialogFilter>{{u"Sources (*.cpp;*.h)", {u"*.cpp", u"*.h"}}}));
}

TEST(DialogFilter, MalformedFiltersRaise) {
    // A description with no pattern left is refused, whether the field is missing, empty or only
    // blanks and semicolons.
    for (const char16_t* bad : {u"Text files", u"Text files|*.TXT|All", u"Text files|", u"Text|; ;"}) {
        SCOPED_TRACE(Utf16ToUtf8(bad));
        EXPECT_THROW(ParseDialogFilter(bad), EHostError);
    }
}

TEST(DialogFilter, DefaultExtensionOnlyWhenTheNameHasNone) {
    struct Case {
        const char16_t* name;
        const char16_t* ext;
        const char16_t* expected;
    };
    // Only a dot inside the last path part counts, and not a leading one: "/a.b/notes" and
    // "/a/.profile" both gain the extension. A path without a file name stays as it is.
    const Case cases[] = {
        {u"/a/notes", u"TXT", u"/a/notes.TXT"},
        {u"/a/notes", u".txt", u"/a/notes.txt"},
        {u"/a/notes.md", u"TXT", u"/a/notes.md"},
        {u"/a.b/notes", u"TXT", u"/a.b/notes.TXT"},
        {u"/a/.profile", u"TXT", u"/a/.profile.TXT"},
        {u"/a/notes", u"", u"/a/notes"},
        {u"", u"TXT", u""},
        {u"/a/", u"TXT", u"/a/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        EXPECT_EQ(Utf16ToUtf8(WithDefaultExt(c.name, c.ext)), Utf16ToUtf8(c.expected));
    }
}

} // namespace
