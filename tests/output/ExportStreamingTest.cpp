// The exporters in form streams: their published values, and the editor reference written by name
// and linked again when loading ends.
#include "output/VelinToFormat.h"
#include "tests/testlib/FormStreams.h"

#include "headless/HeadlessBackEnd.h"
#include "platform/Properties.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace velin {
namespace {

std::string Narrow(const UnicodeString& Text) {
    return std::string(Text.begin(), Text.end());
}

std::vector<std::string> StoredNames(TComponent& C) {
    std::vector<std::string> names;
    for (const UnicodeString& name : test::StoredPropertyNames(C)) names.push_back(Narrow(name));
    return names;
}

std::vector<std::pair<std::string, TPropertyValue>> Values(TPersistent& Object) {
    std::vector<std::pair<std::string, TPropertyValue>> values;
    for (const TPropertyInfo& info : Object.PublishedProperties()->Properties())
        values.emplace_back(Narrow(info.Name), info.Get(Object));
    return values;
}

std::vector<uint8_t> StreamBytes(TComponent& C) {
    TMemoryStream stream;
    WriteComponent(stream, &C);
    return std::vector<uint8_t>(stream.Bytes().begin(), stream.Bytes().end());
}

// Per exporter class: every published value set away from its default, and the names a stream of
// a new one holds.
struct RtfCase {
    using Exporter = TVelinToRTF;
    static void SetAway(TVelinToRTF& E) {
        E.SetDynFormat(false);
        E.SetRTFLeading(0.25f);
    }
    static std::vector<std::string> AlwaysStored() { return {"DynFormat", "RTFLeading"}; }
};
struct HtmlCase {
    using Exporter = TVelinToHTML;
    static void SetAway(TVelinToHTML& E) {
        E.SetDynFormat(false);
        E.SetBodyTag(false);
        E.SetHeadTag(false);
        E.SetUrlsAsATags(false);
        E.SetTitle(u"A title");
        E.SetBaseFont(false);
        E.SetDocType(u"");
        E.SetForceFont(true);
    }
    static std::vector<std::string> AlwaysStored() { return {"DynFormat", "Title", "DocType"}; }
};

template <class Case>
class ExportStreaming : public ::testing::Test {
protected:
    void SetUp() override { headless::InstallHeadlessBackEnd().Reset(); }
    void TearDown() override { headless::InstallHeadlessBackEnd().Reset(); }
};
using ExportCases = ::testing::Types<RtfCase, HtmlCase>;
TYPED_TEST_SUITE(ExportStreaming, ExportCases);

TYPED_TEST(ExportStreaming, ANewExporterStoresOnlyWhatIsAlwaysStored) {
    typename TypeParam::Exporter exporter(nullptr);
    EXPECT_EQ(TypeParam::AlwaysStored(), StoredNames(exporter));
    // A handler has no name to store; an editor without a name cannot be referred to.
    exporter.OnProgress = [](TObject*) {};
    TVelinEdit unnamed(nullptr);
    exporter.SetVelinEdit(&unnamed);
    EXPECT_EQ(TypeParam::AlwaysStored(), StoredNames(exporter));
}

TYPED_TEST(ExportStreaming, AStreamedExporterFindsItsEditorAndReadsBackEqual) {
    TComponent form(nullptr);
    auto* edit = new TVelinEdit(&form);
    edit->SetName(u"Edit1");
    edit->SetText(u"streamed <text>");
    auto* exporter = new typename TypeParam::Exporter(&form);
    exporter->SetName(u"Export1");
    exporter->SetVelinEdit(edit);
    exporter->SetTag(7);
    TypeParam::SetAway(*exporter);
    std::vector<std::string> names;
    for (const auto& [name, value] : Values(*exporter)) names.push_back(name);
    names.push_back("VelinEdit");
    EXPECT_EQ(names, StoredNames(*exporter)) << "every value away from its default, then the reference";

    TMemoryStream editStream, exportStream;
    WriteComponent(editStream, edit);
    WriteComponent(exportStream, exporter);

    // Read back beside a copy of the editor under another owner: the reference names the copy.
    TComponent other(nullptr);
    auto* editCopy = new TVelinEdit(&other);
    editStream.SetPosition(0);
    ReadComponent(editStream, editCopy);
    auto* copy = new typename TypeParam::Exporter(&other);
    exportStream.SetPosition(0);
    ReadComponent(exportStream, copy);
    EXPECT_EQ(u"Export1", copy->Name());
    EXPECT_EQ(editCopy, copy->VelinEdit());
    const auto written = Values(*exporter);
    const auto read = Values(*copy);
    ASSERT_EQ(written.size(), read.size());
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(written[i].first);
        EXPECT_EQ(written[i].first, read[i].first);
        EXPECT_TRUE(written[i].second == read[i].second);
    }
    EXPECT_EQ(StreamBytes(*exporter), StreamBytes(*copy));
    EXPECT_EQ(exporter->Text(), copy->Text());

    // The linked editor is watched like one set by hand.
    delete editCopy;
    EXPECT_EQ(nullptr, copy->VelinEdit());
    EXPECT_EQ(u"", copy->Text());
}

TYPED_TEST(ExportStreaming, AReferenceToNoEditorFailsTheReadAndLinksNothing) {
    TComponent form(nullptr);
    auto* edit = new TVelinEdit(&form);
    edit->SetName(u"Edit1");
    auto* exporter = new typename TypeParam::Exporter(&form);
    exporter->SetVelinEdit(edit);
    TMemoryStream stream;
    WriteComponent(stream, exporter);

    // Nothing of that name, and a component of that name that is no editor.
    TComponent empty(nullptr);
    TComponent withOther(nullptr);
    (new TComponent(&withOther))->SetName(u"Edit1");
    for (TComponent* owner : {&empty, &withOther}) {
        SCOPED_TRACE(owner == &empty ? "missing" : "not an editor");
        auto* copy = new typename TypeParam::Exporter(owner);
        stream.SetPosition(0);
        EXPECT_THROW(ReadComponent(stream, copy), EReadError);
        EXPECT_EQ(nullptr, copy->VelinEdit());
        EXPECT_FALSE(copy->ComponentState().Contains(csLoading));
    }
}

} // namespace
} // namespace velin
