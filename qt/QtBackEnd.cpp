// The Qt back end's services and its installation.
#include "qt/QtBackEnd.h"

#include "platform/Clipboard.h"
#include "platform/Menus.h"
#include "qt/QtConvert.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QScreen>
#include <QToolTip>

#include <map>

namespace velin::qt {

// ---- graphics ----

TQtGraphics::TQtGraphics() {
    // Fills the whole colour table at once, so SystemColorRGB has usable values even if nothing
    // refreshes it later.
    RefreshSystemColors();
}

// An override of zero or less counts as unset. The ratio then comes from the application object,
// and is 1.0 while no QGuiApplication exists.
double TQtGraphics::BitmapPixelRatio() const noexcept {
    if (fBitmapRatio > 0) return fBitmapRatio;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app != nullptr ? app->devicePixelRatio() : 1.0;
}

// The ratio is looked up anew for each bitmap, so a changed override applies only to bitmaps
// created afterwards.
std::unique_ptr<TBitmapDevice> TQtGraphics::CreateBitmapDevice(int32_t width, int32_t height) {
    return std::make_unique<TQtImageDevice>(width, height, BitmapPixelRatio());
}

void TQtGraphics::RefreshSystemColors() {
    // The standard colours go in first, so an index the table below leaves out (25, for one) still
    // has a value, as does every index when there is no QGuiApplication to ask for a palette.
    for (int i = 0; i < SystemColorCount; ++i) fColors[size_t(i)] = StandardSystemColorRGB(i);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    QPalette pal = QGuiApplication::palette();
    using P = QPalette;
    struct Entry {
        int index;
        P::ColorGroup group;
        P::ColorRole role;
    };
    // Maps system colour indexes to palette entries. An index must stay below SystemColorCount,
    // because the loop below writes to fColors without a check.
    static const Entry entries[] = {
        {0, P::Active, P::Button},
        {1, P::Active, P::Window},
        {2, P::Active, P::Highlight},
        {3, P::Inactive, P::Highlight},
        {4, P::Active, P::Window},
        {5, P::Active, P::Base},
        {6, P::Active, P::WindowText},
        {7, P::Active, P::WindowText},
        {8, P::Active, P::Text},
        {9, P::Active, P::HighlightedText},
        {10, P::Active, P::Window},
        {11, P::Inactive, P::Window},
        {12, P::Active, P::Mid},
        {13, P::Active, P::Highlight},
        {14, P::Active, P::HighlightedText},
        {15, P::Active, P::Button},
        {16, P::Active, P::Dark},
        {17, P::Disabled, P::Text},
        {18, P::Active, P::ButtonText},
        {19, P::Inactive, P::HighlightedText},
        {20, P::Active, P::Light},
        {21, P::Active, P::Shadow},
        {22, P::Active, P::Midlight},
        {23, P::Active, P::ToolTipText},
        {24, P::Active, P::ToolTipBase},
        {26, P::Active, P::Link},
        {27, P::Active, P::Highlight},
        {28, P::Inactive, P::Highlight},
        {29, P::Active, P::Highlight},
        {30, P::Active, P::Window},
    };
    for (const Entry& e : entries) fColors[size_t(e.index)] = FromQColor(pal.color(e.group, e.role));
}

// An index outside the table gives black instead of reading past the array.
TColor TQtGraphics::SystemColorRGB(int index) const {
    return index >= 0 && index < SystemColorCount ? fColors[size_t(index)] : clBlack;
}

// ---- windows, screen ----

std::unique_ptr<TWindowHost> TQtWindows::CreateWindowHost(TWinControl& control, const TCreateParams& params) {
    return std::make_unique<TQtWindowHost>(control, params);
}

// The vertical logical DPI rounded to a whole number, so 143.9 gives 144. Without a primary screen
// the result is 96.
int32_t TQtScreen::PixelsPerInch() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? int32_t(std::lround(screen->logicalDotsPerInchY())) : 96;
}

int32_t TQtScreen::WheelScrollLines() const {
    return QApplication::wheelScrollLines();
}

// fOverriding records whether this object has a cursor on Qt's stack, which keeps pushes and pops
// paired. The calls crHourGlass, crCross, crDefault push once, change the top entry, then pop
// once.
void TQtScreen::SetGlobalCursor(TCursor cursor) {
    if (cursor == crDefault) {
        // Restoring without an own entry on the stack would pop a cursor that some other code had
        // pushed.
        if (fOverriding) QGuiApplication::restoreOverrideCursor();
        fOverriding = false;
        return;
    }
    QCursor shape(CursorShape(cursor));
    if (fOverriding)
        QGuiApplication::changeOverrideCursor(shape);
    else
        QGuiApplication::setOverrideCursor(shape);
    fOverriding = true;
}

void TQtScreen::CancelHint() {
    QToolTip::hideText();
}

// ---- clipboard ----

const QString TQtClipboard::ColumnBlockMime = QStringLiteral("application/x-velin-column-block");

namespace {

// Marks clipboard data as set by this class. Its value is the decimal text of gOwnerToken at the
// time of setting.
const QString kOwnerMime = QStringLiteral("application/x-velin-owner");

// Gives each format a text to build its MIME type from. A format whose name lookup comes back
// empty is spelled as its decimal number, so format 8 would become "8".
UnicodeString FormatName(uint32_t format) {
    if (format == CF_UNICODETEXT) return u"CF_UNICODETEXT";
    UnicodeString name = ClipboardFormatName(format);
    if (name.empty()) {
        std::string digits = std::to_string(format);
        name.assign(digits.begin(), digits.end());
    }
    return name;
}

enum class TKind { Text, Rtf, Html, ColumnBlock, Other };

// Sorts a format into the group that decides its public MIME type. The named formats are
// recognised by comparing the number with the one registration gives for that name; nameless ones
// are Other before any registration is tried.
TKind KindOf(uint32_t format) {
    if (format == CF_UNICODETEXT) return TKind::Text;
    UnicodeString name = ClipboardFormatName(format);
    if (name.empty()) return TKind::Other;
    if (format == RegisterClipboardFormat(u"Rich Text Format")) return TKind::Rtf;
    if (format == RegisterClipboardFormat(u"HTML Format")) return TKind::Html;
    if (format == RegisterClipboardFormat(u"Borland IDE Block Type")) return TKind::ColumnBlock;
    return TKind::Other;
}

// The type for the exact bytes. HasFormat and Data try it before any public type, so the name must
// be built the same way for writing and reading.
QString RawMime(uint32_t format) {
    return QStringLiteral("application/x-velin-raw;name=") + ToQString(FormatName(format));
}
QString OtherMime(uint32_t format) {
    return QStringLiteral("application/x-velin-format;name=") + ToQString(FormatName(format));
}

// Takes off one zero byte at most: "ab" followed by two zeros keeps the first of them. Empty input
// stays empty.
QByteArray WithoutTrailingZero(const std::vector<uint8_t>& bytes) {
    size_t n = bytes.size();
    if (n > 0 && bytes[n - 1] == 0) --n;
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(n));
}

// The document inside a CF_HTML block (its StartHTML..EndHTML), or all of it without that header.
QByteArray BareHtml(const QByteArray& block) {
    // Reads the decimal number after a header key, so "StartHTML:0000000105" gives 105. A key that
    // is absent or begins beyond byte 512 gives -1, which keeps body text from being taken for the
    // header. At most ten digits are read, and no digits at all also gives -1.
    auto offset = [&](const char* key) -> qsizetype {
        qsizetype at = block.indexOf(key);
        if (at < 0 || at > 512) return -1;
        at += qsizetype(std::strlen(key));
        qsizetype end = at;
        while (end < block.size() && end - at < 10 && block[end] >= '0' && block[end] <= '9') ++end;
        bool ok = false;
        qsizetype v = block.mid(at, end - at).toLongLong(&ok);
        return ok ? v : -1;
    };
    qsizetype start = offset("StartHTML:"), stop = offset("EndHTML:");
    // Plain HTML without a header ends here, since its offsets are -1. Offsets that are reversed
    // or reach past the block also return the block unchanged, so mid below gets a valid range.
    if (start < 0 || stop < start || stop > block.size()) return block;
    return block.mid(start, stop - start);
}

std::vector<uint8_t> Bytes(const QByteArray& a, bool addZero) {
    std::vector<uint8_t> v(a.begin(), a.end());
    if (addZero) v.push_back(0);
    return v;
}

// Counts the SetData calls of the process and is shared by all TQtClipboard objects. The current
// value identifies the newest data set.
uint64_t gOwnerToken = 0;

} // namespace

void TQtClipboard::Clear() {
    QGuiApplication::clipboard()->clear();
    // Qt has dropped the old data, so the pointer must be forgotten too; the next SetData then
    // starts from an empty set.
    fOwn = nullptr;
}

// Adds one format to what this clipboard already holds, or starts a new set if the content came
// from elsewhere. QClipboard takes whole QMimeData objects, so adding means building a new object
// with the old formats copied in.
void TQtClipboard::SetData(uint32_t format, const std::vector<uint8_t>& bytes) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    const QMimeData* current = clipboard->mimeData();
    // The pointer comparison alone is not enough, because a freed QMimeData's address can be
    // reused. The token inside the data must match the latest one as well.
    if (current != nullptr && current == fOwn && current->hasFormat(kOwnerMime) &&
        current->data(kOwnerMime) == QByteArray::number(qulonglong(gOwnerToken))) {
        // Copying has to happen before setMimeData, which deletes the old object, and before the
        // setData calls below, so that new bytes replace an older value of the same format.
        for (const QString& f : current->formats()) data->setData(f, current->data(f));
    }
    data->setData(kOwnerMime, QByteArray::number(qulonglong(++gOwnerToken)));
    data->setData(RawMime(format),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    switch (KindOf(format)) {
    case TKind::Text: {
        UnicodeString text;
        // Joins byte pairs low byte first, so 41 00 becomes U+0041. The text ends at the first
        // zero unit, and an odd last byte is ignored.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            char16_t c = char16_t(bytes[i] | (bytes[i + 1] << 8));
            if (c == 0) break;
            text.push_back(c);
        }
        data->setText(ToQString(text));
        break;
    }
    case TKind::Rtf: {
        QByteArray rtf = WithoutTrailingZero(bytes);
        // The same bytes go out under both RTF names, since other programs may look for either
        // one.
        data->setData(QStringLiteral("text/rtf"), rtf);
        data->setData(QStringLiteral("application/rtf"), rtf);
        break;
    }
    case TKind::Html:
        data->setData(QStringLiteral("text/html"), BareHtml(WithoutTrailingZero(bytes)));
        break;
    case TKind::ColumnBlock:
        data->setData(ColumnBlockMime,
                      QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        break;
    case TKind::Other:
        data->setData(OtherMime(format),
                      QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        break;
    }
    // The clipboard owns data from here on; fOwn only remembers its address for the comparison in
    // the next call.
    clipboard->setMimeData(data);
    fOwn = data;
}

// Looks under the raw type first and then under the public type of the format's group, the same
// order as Data, so the two agree on what is available.
bool TQtClipboard::HasFormat(uint32_t format) const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr) return false;
    if (data->hasFormat(RawMime(format))) return true;
    switch (KindOf(format)) {
    case TKind::Text:
        return data->hasText();
    case TKind::Rtf:
        return data->hasFormat(QStringLiteral("text/rtf")) ||
               data->hasFormat(QStringLiteral("application/rtf"));
    case TKind::Html:
        return data->hasFormat(QStringLiteral("text/html"));
    case TKind::ColumnBlock:
        return data->hasFormat(ColumnBlockMime);
    case TKind::Other:
        return data->hasFormat(OtherMime(format));
    }
    return false;
}

std::optional<std::vector<uint8_t>> TQtClipboard::Data(uint32_t format) const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr) return std::nullopt;
    // Raw bytes are returned as they were stored, with no zero appended, since any terminator was
    // already part of them.
    if (data->hasFormat(RawMime(format))) return Bytes(data->data(RawMime(format)), false);
    switch (KindOf(format)) {
    case TKind::Text: {
        if (!data->hasText()) return std::nullopt;
        QString text = data->text();
        std::vector<uint8_t> bytes;
        // Two bytes for each UTF-16 unit plus two for the terminator: "A" becomes 41 00 00 00.
        bytes.reserve(size_t(text.size() + 1) * 2);
        for (QChar c : text) {
            bytes.push_back(uint8_t(c.unicode() & 0xFF));
            bytes.push_back(uint8_t(c.unicode() >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    }
    case TKind::Rtf:
        // text/rtf wins when both types are present.
        for (const QString& mime : {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")})
            if (data->hasFormat(mime)) return Bytes(data->data(mime), true);
        return std::nullopt;
    case TKind::Html:
        if (data->hasFormat(QStringLiteral("text/html")))
            return Bytes(data->data(QStringLiteral("text/html")), true);
        return std::nullopt;
    case TKind::ColumnBlock:
        if (data->hasFormat(ColumnBlockMime)) return Bytes(data->data(ColumnBlockMime), false);
        return std::nullopt;
    case TKind::Other:
        if (data->hasFormat(OtherMime(format))) return Bytes(data->data(OtherMime(format)), false);
        return std::nullopt;
    }
    return std::nullopt;
}

// ---- popup menus ----

namespace {

// Forgets the items of an open menu as they are freed, so that a late choice clicks nothing.
class TItemWatcher : public TComponent {
public:
    TItemWatcher() : TComponent(nullptr) {}
    // Items that outlive the menu must not keep a notification link to a destroyed watcher.
    // Entries already set to null belong to freed items and are skipped.
    ~TItemWatcher() override {
        for (auto& [action, item] : fItems)
            if (item != nullptr) item->RemoveFreeNotification(this);
    }
    void Watch(QAction* action, TMenuItem* item) {
        fItems[action] = item;
        item->FreeNotification(this);
    }
    // Null means either that the action was never watched or that its item has been freed.
    TMenuItem* Item(QAction* action) const {
        auto it = fItems.find(action);
        return it == fItems.end() ? nullptr : it->second;
    }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        if (Operation != opRemove) return;
        // The entry is set to null and not erased, so the map is not altered while the loop walks
        // it.
        for (auto& [action, item] : fItems)
            if (item == AComponent) item = nullptr;
    }

private:
    std::map<QAction*, TMenuItem*> fItems;
};

// Builds one menu level and calls itself for sub-menus. All levels share one watcher, which must
// live as long as any of their actions can trigger.
void AddItems(QMenu& menu, TMenuItem& parent, TItemWatcher& watcher) {
    for (int i = 0; i < parent.Count(); ++i) {
        TMenuItem* item = parent.Items(i);
        if (!item->Visible()) continue;
        if (item->IsLine()) {
            menu.addSeparator();
            continue;
        }
        // An item with children becomes a sub-menu and is neither watched nor connected, so
        // choosing it opens the sub-menu without calling its Click.
        if (item->Count() > 0) {
            QMenu* sub = menu.addMenu(ToQString(item->Caption()));
            sub->setEnabled(item->Enabled());
            AddItems(*sub, *item, watcher);
            continue;
        }
        QAction* action = menu.addAction(ToQString(item->Caption()));
        action->setEnabled(item->Enabled());
        if (item->Checked()) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        watcher.Watch(action, item);
        // The item is looked up at the moment of the choice, not captured, because it may be freed
        // while the menu is open. Using menu as the context ends the connection when that menu is
        // destroyed.
        QObject::connect(action, &QAction::triggered, &menu, [action, &watcher] {
            Guarded([&] {
                if (TMenuItem* chosen = watcher.Item(action)) chosen->Click();
            });
        });
    }
}

} // namespace

void TQtMenus::Popup(TPopupMenu& menu, int32_t x, int32_t y) {
    // The menu lives on the heap because popup returns while it is still open. Closing it deletes
    // it, and its destroyed signal then deletes the watcher.
    auto* qmenu = new QMenu;
    qmenu->setAttribute(Qt::WA_DeleteOnClose);
    auto* watcher = new TItemWatcher;
    QObject::connect(qmenu, &QObject::destroyed, [watcher] { delete watcher; });
    AddItems(*qmenu, menu.Items(), *watcher);
    qmenu->popup(QPoint(x, y));
}

// ---- installation ----

TQtBackEnd& InstallQtBackEnd() {
    // Checked before the static object is built, so a call made too early throws and a later one
    // can still succeed.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        throw EHostError(u"The Qt back end needs a QApplication");
    static TQtBackEnd backEnd;
    // An empty fDispatcher marks the first installation. Later calls keep the same dispatcher and
    // do not read the palette again.
    if (!backEnd.fDispatcher) {
        backEnd.fGraphics.RefreshSystemColors();
        backEnd.fDispatcher = std::make_unique<TQtDispatcher>();
        SetGuiDispatcher(backEnd.fDispatcher.get());
    }
    // Runs on every call, so calling again makes this back end current even if another was set in
    // between.
    SetHostBackEnd(&backEnd);
    return backEnd;
}

} // namespace velin::qt
