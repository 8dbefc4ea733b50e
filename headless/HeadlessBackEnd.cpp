// The headless back end's services and its installation.
#include "headless/HeadlessBackEnd.h"

#include "platform/SysUtils.h"

#include <algorithm>

namespace velin::headless {

// Stands in for a desktop's devices, windows, dialogs, clipboard, screen and menus by keeping
// their state in memory, so a program can run without a display and be inspected afterwards.
// Dialog calls log the request and then take the next scripted answer, which must be queued
// beforehand. A popup is recorded when it is opened, and an item is chosen by a separate later
// call. InstallHeadlessBackEnd registers the single shared back end, whose Reset clears recorded
// state between uses.
std::unique_ptr<TBitmapDevice> THeadlessGraphics::CreateBitmapDevice(int32_t width, int32_t height) {
    return std::make_unique<THeadlessDevice>(width, height);
}

std::unique_ptr<TWindowHost> THeadlessWindows::CreateWindowHost(TWinControl& control,
                                                                const TCreateParams& params) {
    return std::make_unique<THeadlessWindowHost>(*this, control, params);
}

// Focus and capture are dropped together with the list entry, so neither keeps pointing at a host
// that has left the list.
void THeadlessWindows::Forget(THeadlessWindowHost* host) noexcept {
    std::erase(fHosts, host);
    if (fFocused == host) fFocused = nullptr;
    if (fCapture == host) fCapture = nullptr;
}

int THeadlessWindows::FireDueTimers() {
    int sent = 0;
    // Iterates over a copy because a timer handler may change fHosts; hosts added meanwhile wait
    // for the next call.
    const std::vector<THeadlessWindowHost*> hosts = fHosts;
    for (THeadlessWindowHost* host : hosts)
        // A handler may have destroyed windows after it.
        if (std::find(fHosts.begin(), fHosts.end(), host) != fHosts.end()) sent += host->FireDueTimers();
    return sent;
}

bool THeadlessDialogs::ConfirmOkCancel(const UnicodeString& text) {
    // Recorded before the answer is looked up, so the question stays in the log even when the call
    // throws.
    fConfirmations.push_back(text);
    if (fConfirmAnswers.empty())
        throw EHostError(u"No answer scripted for the confirmation \"" + text + u"\"");
    bool ok = fConfirmAnswers.front();
    fConfirmAnswers.pop_front();
    return ok;
}

std::optional<UnicodeString> THeadlessDialogs::FileName(bool save, const TFileDialogOptions& options) {
    ParseDialogFilter(options.Filter);
    fFileRequests.push_back({save, options});
    if (fFileAnswers.empty()) throw EHostError(u"No file name scripted for the file dialog");
    std::optional<UnicodeString> name = std::move(fFileAnswers.front());
    fFileAnswers.pop_front();
    // A queued nullopt is returned as it is, while an empty queue throws; only a real name gets
    // the default extension.
    if (name) *name = WithDefaultExt(*name, options.DefaultExt);
    return name;
}

std::optional<UnicodeString> THeadlessDialogs::OpenFileName(const TFileDialogOptions& options) {
    return FileName(false, options);
}
std::optional<UnicodeString> THeadlessDialogs::SaveFileName(const TFileDialogOptions& options) {
    return FileName(true, options);
}

void THeadlessDialogs::Reset() {
    fMessages.clear();
    fConfirmations.clear();
    fFileRequests.clear();
    fConfirmAnswers.clear();
    fFileAnswers.clear();
}

void THeadlessScreen::Reset() {
    fPixelsPerInch = 96;
    fWheelLines = 3;
    fCursors.clear();
    fHintsCancelled = 0;
}

std::optional<std::vector<uint8_t>> THeadlessClipboard::Data(uint32_t format) const {
    auto it = fData.find(format);
    // An absent format gives nullopt, which differs from a format stored with no bytes.
    if (it == fData.end()) return std::nullopt;
    return it->second;
}

std::vector<uint32_t> THeadlessClipboard::Formats() const {
    std::vector<uint32_t> formats;
    for (const auto& entry : fData) formats.push_back(entry.first);
    return formats;
}

// Lets go of the last menu when it is freed.
class THeadlessMenus::Watcher : public TComponent {
public:
    Watcher() : TComponent(nullptr) {}
    void Watch(TPopupMenu* menu) {
        if (menu == fMenu) return;
        // Unregisters from the old menu before switching, so only the current one is watched.
        if (fMenu != nullptr) fMenu->RemoveFreeNotification(this);
        fMenu = menu;
        if (menu != nullptr) menu->FreeNotification(this);
    }
    TPopupMenu* Menu() const noexcept { return fMenu; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        // Clearing the pointer here makes LastMenu return null after the menu is freed.
        if (Operation == opRemove && AComponent == fMenu) fMenu = nullptr;
    }

private:
    TPopupMenu* fMenu = nullptr;
};

THeadlessMenus::THeadlessMenus() : fWatcher(std::make_unique<Watcher>()) {}

THeadlessMenus::~THeadlessMenus() = default;

void THeadlessMenus::Popup(TPopupMenu& menu, int32_t x, int32_t y) {
    fWatcher->Watch(&menu);
    fPosition = {x, y};
    ++fCount;
    fItems.clear();
    TMenuItem& root = menu.Items();
    for (int i = 0; i < root.Count(); ++i) {
        TMenuItem* item = root.Items(i);
        if (!item->Visible()) continue;
        std::string caption = Utf16ToUtf8(item->Caption());
        // A disabled item is listed in parentheses, so a disabled "Paste" reads "(Paste)";
        // separators keep their plain caption.
        fItems.push_back(item->Enabled() || item->IsLine() ? caption : "(" + caption + ")");
    }
}

TPopupMenu* THeadlessMenus::LastMenu() const noexcept {
    return fWatcher->Menu();
}

std::vector<std::string> THeadlessMenus::LastItems() const {
    return fItems;
}

// The index counts the root's items, hidden ones included, whereas LastItems skips those: with
// item 0 hidden, the first listed caption is index 1.
void THeadlessMenus::Choose(int index) {
    TPopupMenu* menu = LastMenu();
    if (menu == nullptr) throw EListError(u"No popup menu is open");
    menu->Items().Items(index)->Click();
}

void THeadlessMenus::Reset() {
    // Watching null also withdraws the free notification from the last menu.
    fWatcher->Watch(nullptr);
    fPosition = {};
    fCount = 0;
    fItems.clear();
}

void THeadlessBackEnd::Reset() {
    fClipboard.Clear();
    fMenus.Reset();
    fDialogs.Reset();
    fScreen.Reset();
    HeadlessFonts().Reset();
}

THeadlessBackEnd& InstallHeadlessBackEnd() {
    // Created on the first call; later calls install the same object again with its state kept.
    static THeadlessBackEnd backEnd;
    SetHostBackEnd(&backEnd);
    return backEnd;
}

} // namespace velin::headless
