// The editor painted by the Qt window into its backing image, checked on pixels at device pixel
// ratios 1 and 2: each highlighted word's ink lies inside the rectangles the layout gives for its
// characters, the selection colour (the background inverted) fills the selected characters'
// rectangles and nothing else, and
// the whole image matches a golden PNG (render_golden/<name>.png; a mismatch writes <name>.new.png
// beside it) within a tolerance that absorbs small differences in glyph rasterisation.
#include "QtApp.h"

#include "bench/HighlightCorpus.h"
#include "editor/StringAdapters.h"
#include "editor/VelinEdit.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace velin;
using namespace velin::qt;

namespace {

namespace fs = std::filesystem;

// DejaVu comes with Debian's font configuration (fonts-dejavu-core), so the goldens hold on any
// machine set up by scripts/setup.sh.
const char16_t* const kFontName = u"DejaVu Sans Mono";

const char16_t* const kSource = u"#include <vector>\r\n"
                                u"// the answer\r\n"
                                u"int main() {\r\n"
                                u"    const char* s = \"hi\";\r\n"
                                u"    return 42; /* done */\r\n"
                                u"}";

// The editor's background, and the colour of the selection, which shows its characters inverted.
constexpr TColor kBackground = RGB(255, 255, 224);
const QRgb kSelection = qRgb(0, 0, 31);

struct TInk {
    const char* name;
    TColor color;
    std::vector<std::pair<int, UnicodeString>> words; // paragraph, text
};

// The chromatic colours of the lists (keywords navy, strings green, preprocessor maroon): their ink
// on the background, anti-aliased, stays on the line from the background to the colour, so it can
// be told apart from the black of plain text and from the grey of comments.
const std::vector<TInk>& Inks() {
    static const std::vector<TInk> inks = {
        // "char*" is no whole word: '*' is not one of the editor's delimiters.
        {"keyword", clNavy, {{2, u"int"}, {3, u"const"}, {4, u"return"}}},
        {"string", clGreen, {{3, u"\"hi\""}}},
        {"preprocessor", clMaroon, {{0, u"#include <vector>"}}},
    };
    return inks;
}

QColor ToRgb(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// How much of `ink` over the background the pixel holds (0 none .. 1 full), or -1 when it is not
// such a blend.
double InkAmount(QRgb px, const QColor& ink) {
    const QColor bg = ToRgb(kBackground);
    const double dr = bg.red() - ink.red(), dg = bg.green() - ink.green(), db = bg.blue() - ink.blue();
    const double pr = bg.red() - qRed(px), pg = bg.green() - qGreen(px), pb = bg.blue() - qBlue(px);
    const double t = (pr * dr + pg * dg + pb * db) / (dr * dr + dg * dg + db * db);
    const double err = std::max({std::abs(pr - t * dr), std::abs(pg - t * dg), std::abs(pb - t * db)});
    return err <= 20 ? t : -1;
}

class QtRender : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        backEnd = &test::QtBackEnd();
        ratio = GetParam();
        backEnd->QtGraphics().SetBitmapPixelRatio(ratio); // the editor's line bitmap
        edit = std::make_unique<TVelinEdit>(nullptr);
        edit->SetUpdateMode(umOnNeed);
        edit->SetWordWrap(false);
        edit->SetScrollBars(ssNone);
        edit->Font().SetName(kFontName);
        edit->Font().SetHeight(-13);
        edit->SetColor(kBackground);
        edit->SetHideSelection(false); // the window has no focus
        bench::SetUpLists(*edit);
        edit->SetBounds(0, 0, 260, 110);
        edit->SetText(kSource);
        edit->ReApplyKeywords();
        edit->DoDynParse(0, edit->ParagraphCount() - 1, false);
        host = &QtHost(*edit);
        host->Surface().SetPixelRatio(ratio);
        edit->LayOutParagraphs(0, edit->ParagraphCount() - 1);
    }
    void TearDown() override {
        edit.reset();
        backEnd->QtGraphics().SetBitmapPixelRatio(0);
    }

    QImage Paint() {
        host->Invalidate(nullptr, true);
        host->PaintInvalid();
        QImage image = host->Surface().Image().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(image.width(), int(std::lround(host->ClientRect().Width() * ratio)));
        return image;
    }

    // The layout's rectangle of character `offset` of paragraph `par`, in logical pixels.
    QRect CharRect(int par, int offset) {
        TVelinNavigator nav(edit.get());
        nav.setParNb(par);
        nav.setParOffset(offset);
        const int top = nav.VisibleLineNumber() * edit->LineHeightRT() - edit->TopOrigin();
        return QRect(nav.DisplayX(), top, nav.DisplayWidth(), edit->LineHeightRT());
    }
    int Pos(int par, int offset) {
        TVelinNavigator nav(edit.get());
        nav.setParNb(par);
        nav.setParOffset(offset);
        return nav.Pos();
    }
    std::vector<QRect> WordRects(int par, const UnicodeString& word) {
        const UnicodeString text = edit->Paragraphs()->Strings(par);
        const size_t at = text.find(word);
        EXPECT_NE(at, UnicodeString::npos) << "paragraph " << par;
        std::vector<QRect> out;
        for (size_t i = 0; at != UnicodeString::npos && i < word.size(); ++i)
            if (word[i] != u' ') out.push_back(CharRect(par, int(at + i)));
        return out;
    }
    // A logical rectangle in device pixels.
    QRect Device(const QRect& r) const {
        return QRect(int(std::floor(r.left() * ratio)), int(std::floor(r.top() * ratio)),
                     int(std::ceil(r.width() * ratio)), int(std::ceil(r.height() * ratio)));
    }

    void ExpectGolden(const std::string& name, const QImage& image) {
        ASSERT_TRUE(fs::exists("render_golden")) << "run from tests/qt, not " << fs::current_path();
        const std::string expectedPath = "render_golden/" + name + ".png";
        const std::string newPath = "render_golden/" + name + ".new.png";
        QImage expected(QString::fromStdString(expectedPath));
        int differing = 0;
        bool sameSize = !expected.isNull() && expected.size() == image.size();
        if (sameSize) {
            expected = expected.convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    QRgb a = image.pixel(x, y), b = expected.pixel(x, y);
                    if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))}) > 64)
                        ++differing;
                }
        }
        // A glyph shifted by a rasteriser's rounding changes a few edge pixels, not whole words.
        const int allowed = image.width() * image.height() / 200;
        if (!sameSize || differing > allowed) {
            image.save(QString::fromStdString(newPath));
            ADD_FAILURE() << name << ": "
                          << (sameSize ? std::to_string(differing) + " pixels differ from "
                                       : std::string("no golden of this size at "))
                          << expectedPath << "; see " << newPath;
        } else if (fs::exists(newPath)) {
            fs::remove(newPath);
        }
    }

    TQtBackEnd* backEnd = nullptr;
    double ratio = 1;
    std::unique_ptr<TVelinEdit> edit;
    TQtWindowHost* host = nullptr;
};

std::string CaseName(double ratio) {
    return "ratio" + std::to_string(int(ratio));
}

TEST_P(QtRender, TheFontIsTheOneAskedFor) {
    QFont font(QString::fromUtf16(kFontName));
    EXPECT_EQ(QFontInfo(font).family().toStdString(), "DejaVu Sans Mono")
        << "install Debian's fonts-dejavu-core (the goldens are drawn with it)";
}

TEST_P(QtRender, HighlightedInkLiesInsideItsCharacters) {
    const QImage image = Paint();
    for (const TInk& ink : Inks()) {
        SCOPED_TRACE(ink.name);
        std::vector<QRect> rects;
        for (const auto& [par, word] : ink.words) {
            std::vector<QRect> chars = WordRects(par, word);
            // Each word shows its colour.
            int inside = 0;
            for (const QRect& r : chars) {
                const QRect d = Device(r) & image.rect();
                for (int y = d.top(); y <= d.bottom(); ++y)
                    for (int x = d.left(); x <= d.right(); ++x)
                        if (InkAmount(image.pixel(x, y), ToRgb(ink.color)) > 0.6) ++inside;
            }
            EXPECT_GT(inside, int(chars.size() * ratio * ratio)) << "paragraph " << par;
            for (const QRect& r : chars) rects.push_back(Device(r.adjusted(-1, 0, 1, 0)));
        }
        // And the colour is nowhere else.
        int stray = 0;
        QPoint first;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (InkAmount(image.pixel(x, y), ToRgb(ink.color)) <= 0.6) continue;
                bool in = false;
                for (const QRect& r : rects) in = in || r.contains(x, y);
                if (!in && stray++ == 0) first = QPoint(x, y);
            }
        EXPECT_EQ(stray, 0) << "first at " << first.x() << "," << first.y();
    }
}

TEST_P(QtRender, AnyInkLiesInsideSomeCharacter) {
    const QImage image = Paint();
    std::vector<QRect> rects;
    for (int par = 0; par < edit->ParagraphCount(); ++par) {
        const UnicodeString text = edit->Paragraphs()->Strings(par);
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] != u' ') rects.push_back(Device(CharRect(par, int(i)).adjusted(-2, 0, 2, 0)));
    }
    // The end-of-text mark: a line under the last one, across the window.
    const int endY = CharRect(edit->ParagraphCount() - 1, 0).bottom() + 1;
    const int penWidth = std::max(edit->EndOfTextMark().Width(), 1);
    rects.push_back(Device(QRect(0, endY - 1, host->ClientRect().Width(), penWidth + 2)));
    int stray = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == ToRgb(kBackground).rgb()) continue;
            bool in = false;
            for (const QRect& r : rects) in = in || r.contains(x, y);
            if (!in) ++stray;
        }
    EXPECT_EQ(stray, 0);
}

TEST_P(QtRender, SelectionColourFillsTheSelectedCharacters) {
    struct Case {
        const char* name;
        int startPar, startOffset, stopPar, stopOffset;
    };
    const Case cases[] = {
        {"within a line", 2, 4, 2, 10},   // "main()"
        {"forwards", 4, 4, 4, 15},        // "return 42; "
        {"backwards", 4, 15, 4, 4},       // the same, selected from its end
        {"over a line end", 3, 20, 4, 6}, // "hi\";" then "    re"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int start = Pos(c.startPar, c.startOffset), stop = Pos(c.stopPar, c.stopOffset);
        edit->SetSelStart(start);
        edit->SetSelLength(stop - start);
        ASSERT_EQ(edit->SelLength(), stop - start);
        const QImage image = Paint();
        const QRgb sel = kSelection;
        std::vector<QRect> selected;
        for (int par = std::min(c.startPar, c.stopPar); par <= std::max(c.startPar, c.stopPar); ++par) {
            const int length = int(edit->Paragraphs()->Strings(par).size());
            for (int off = 0; off < length; ++off) {
                const int p = Pos(par, off);
                if (p < std::min(start, stop) || p >= std::max(start, stop)) continue;
                const QRect d = Device(CharRect(par, off));
                selected.push_back(d);
                int filled = 0;
                for (int y = d.top(); y <= d.bottom(); ++y)
                    for (int x = d.left(); x <= d.right(); ++x) filled += image.pixel(x, y) == sel;
                // The glyph's own pixels are drawn over the fill.
                EXPECT_GT(filled, d.width() * d.height() / 2) << "paragraph " << par << " offset " << off;
            }
        }
        ASSERT_FALSE(selected.empty());
        // No selection colour left of the first selected character or on lines outside the selection.
        const QRect firstChar = selected.front();
        const int bottom = selected.back().bottom();
        int stray = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != sel) continue;
                if (y < firstChar.top() || y > bottom)
                    ++stray;
                else if (y <= firstChar.bottom() && x < firstChar.left())
                    ++stray;
            }
        EXPECT_EQ(stray, 0);
    }
}

TEST_P(QtRender, MatchesTheGoldenImage) {
    ExpectGolden("plain_" + CaseName(ratio), Paint());
    edit->SetSelStart(Pos(2, 4));
    edit->SetSelLength(Pos(4, 10) - Pos(2, 4));
    ExpectGolden("selection_" + CaseName(ratio), Paint());
}

INSTANTIATE_TEST_SUITE_P(Ratios, QtRender, ::testing::Values(1.0, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) { return CaseName(info.param); });

} // namespace
