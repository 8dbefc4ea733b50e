// The headless back end: every host service in deterministic, inspectable form, and the call that
// installs it. Tests call InstallHeadlessBackEnd() (idempotent) and Reset() between cases.
#pragma once

#include "headless/HeadlessDevice.h"
#include "headless/HeadlessFont.h"
#include "headless/HeadlessWindowHost.h"
#include "platform/HostServices.h"
#include "platform/Menus.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace velin::headless {

class THeadlessGraphics : public TGraphicsService {
public:
    std::unique_ptr<TBitmapDevice> CreateBitmapDevice(int32_t width, int32_t height) override;
    // The fixed table of StandardSystemColorRGB.
    TColor SystemColorRGB(int index) const override { return StandardSystemColorRGB(index); }
};

// Creates the windows and keeps the one focus and the one capture of the process.
class THeadlessWindows : public TWindowService {
public:
    std::unique_ptr<TWindowHost> CreateWindowHost(TWinControl& control, const TCreateParams& params) override;

    THeadlessWindowHost* FocusedHost() const noexcept { return fFocused; }
    THeadlessWindowHost* CaptureHost() const noexcept { return fCapture; }
    const std::vector<THeadlessWindowHost*>& Hosts() const noexcept { return fHosts; }
    // FireDueTimers of every window (in creation order); returns how many WM_TIMER were sent.
    int FireDueTimers();

private:
    friend class THeadlessWindowHost;
    void Forget(THeadlessWindowHost* host) noexcept;
    std::vector<THeadlessWindowHost*> fHosts; // live windows, in creation order
    THeadlessWindowHost* fFocused = nullptr;
    THeadlessWindowHost* fCapture = nullptr;
};

class THeadlessScreen : public TScreenService {
public:
    int32_t PixelsPerInch() const override { return fPixelsPerInch; }
    int32_t WheelScrollLines() const override { return fWheelLines; }
    void SetGlobalCursor(TCursor cursor) override { fCursors.push_back(cursor); }
    void CancelHint() override { ++fHintsCancelled; }

    void SetPixelsPerInch(int32_t value) noexcept { fPixelsPerInch = value > 0 ? value : 96; }
    void SetWheelScrollLines(int32_t value) noexcept { fWheelLines = value; }
    // Every global cursor set, in order.
    const std::vector<TCursor>& GlobalCursors() const noexcept { return fCursors; }
    int HintsCancelled() const noexcept { return fHintsCancelled; }
    void Reset();

private:
    int32_t fPixelsPerInch = 96;
    int32_t fWheelLines = 3;
    std::vector<TCursor> fCursors;
    int fHintsCancelled = 0;
};

class THeadlessClipboard : public TClipboardService {
public:
    void Clear() override { fData.clear(); }
    void SetData(uint32_t format, const std::vector<uint8_t>& bytes) override { fData[format] = bytes; }
    bool HasFormat(uint32_t format) const override { return fData.count(format) != 0; }
    std::optional<std::vector<uint8_t>> Data(uint32_t format) const override;
    std::vector<uint32_t> Formats() const;

private:
    std::map<uint32_t, std::vector<uint8_t>> fData;
};

// Remembers the last popup (menu, position, items) so that a test can choose an item.
class THeadlessMenus : public TPopupMenuService {
public:
    THeadlessMenus();
    ~THeadlessMenus() override;
    void Popup(TPopupMenu& menu, int32_t x, int32_t y) override;

    int PopupCount() const noexcept { return fCount; }
    // The last menu shown; nullptr when none, or when it has been freed since.
    TPopupMenu* LastMenu() const noexcept;
    TPoint LastPosition() const noexcept { return fPosition; }
    // The items of the last menu as shown: "&Undo" / "-" / "(&Paste)" for a disabled item; hidden
    // items are left out.
    std::vector<std::string> LastItems() const;
    // Clicks item `index` of the last menu (index into all its items, hidden ones included).
    // Raises EListError when there is no such item. A disabled item does nothing, as on screen.
    void Choose(int index);
    void Reset();

private:
    class Watcher;
    std::unique_ptr<Watcher> fWatcher;
    TPoint fPosition;
    int fCount = 0;
    std::vector<std::string> fItems;
};

// Dialogs answered from a script. Every request is kept; a question takes the next answer of its
// kind, and one without an answer raises EHostError, so that a test never waits on a dialog. File
// answers get the default extension as the real dialog gives it; a malformed filter raises as it
// does on screen.
class THeadlessDialogs : public TDialogService {
public:
    void ShowMessage(const UnicodeString& text) override { fMessages.push_back(text); }
    bool ConfirmOkCancel(const UnicodeString& text) override;
    std::optional<UnicodeString> OpenFileName(const TFileDialogOptions& options) override;
    std::optional<UnicodeString> SaveFileName(const TFileDialogOptions& options) override;

    void AnswerConfirm(bool ok) { fConfirmAnswers.push_back(ok); }
    // The file the user picks next (nullopt: the user cancels).
    void AnswerFileName(std::optional<UnicodeString> name) { fFileAnswers.push_back(std::move(name)); }
    const std::vector<UnicodeString>& Messages() const noexcept { return fMessages; }
    const std::vector<UnicodeString>& Confirmations() const noexcept { return fConfirmations; }
    struct TFileRequest {
        bool Save;
        TFileDialogOptions Options;
    };
    const std::vector<TFileRequest>& FileRequests() const noexcept { return fFileRequests; }
    // Scripted answers not taken yet.
    size_t PendingAnswers() const noexcept { return fConfirmAnswers.size() + fFileAnswers.size(); }
    void Reset();

private:
    std::optional<UnicodeString> FileName(bool save, const TFileDialogOptions& options);
    std::vector<UnicodeString> fMessages, fConfirmations;
    std::vector<TFileRequest> fFileRequests;
    std::deque<bool> fConfirmAnswers;
    std::deque<std::optional<UnicodeString>> fFileAnswers;
};

class THeadlessBackEnd : public THostBackEnd {
public:
    TGraphicsService& Graphics() override { return fGraphics; }
    TWindowService& Windows() override { return fWindows; }
    TScreenService& Screen() override { return fScreen; }
    TClipboardService& Clipboard() override { return fClipboard; }
    TPopupMenuService& Menus() override { return fMenus; }
    TDialogService& Dialogs() override { return fDialogs; }

    THeadlessDialogs& HeadlessDialogs() noexcept { return fDialogs; }
    THeadlessWindows& HeadlessWindows() noexcept { return fWindows; }
    THeadlessScreen& HeadlessScreen() noexcept { return fScreen; }
    THeadlessClipboard& HeadlessClipboard() noexcept { return fClipboard; }
    THeadlessMenus& HeadlessMenus() noexcept { return fMenus; }
    THeadlessFontModel& Fonts() noexcept { return HeadlessFonts(); }

    // Back to the installed state: empty clipboard, no popup, no dialog requests or answers, screen 96 ppi
    // and 3 wheel lines, no font overrides or measuring failure. Windows that exist stay.
    void Reset();

private:
    THeadlessGraphics fGraphics;
    THeadlessWindows fWindows;
    THeadlessScreen fScreen;
    THeadlessClipboard fClipboard;
    THeadlessMenus fMenus;
    THeadlessDialogs fDialogs;
};

// Installs the process's headless back end (once; later calls return the same one).
THeadlessBackEnd& InstallHeadlessBackEnd();

} // namespace velin::headless
