// The Qt 6 back end: every host service on Qt (images and painters, widgets, the screen, the
// clipboard, popup menus, dialogs, the GUI-thread dispatcher), and the call that installs it.
#pragma once

#include "platform/HostServices.h"
#include "qt/QtDialogs.h"
#include "qt/QtDispatcher.h"
#include "qt/QtWindowHost.h"

#include <QString>

#include <array>
#include <memory>

class QMimeData;

namespace velin::qt {

class TQtGraphics : public TGraphicsService {
public:
    TQtGraphics();
    // Bitmaps at the ratio of the application's screens (SetBitmapPixelRatio overrides it), so that
    // they blit sharp onto windows.
    std::unique_ptr<TBitmapDevice> CreateBitmapDevice(int32_t width, int32_t height) override;
    // From the application palette, read when the back end was installed (RefreshSystemColors
    // reads it again): safe on any thread.
    TColor SystemColorRGB(int index) const override;
    void RefreshSystemColors();
    void SetBitmapPixelRatio(double ratio) noexcept { fBitmapRatio = ratio; }
    double BitmapPixelRatio() const noexcept;

private:
    std::array<TColor, SystemColorCount> fColors{};
    double fBitmapRatio = 0; // 0: the application's ratio
};

class TQtWindows : public TWindowService {
public:
    std::unique_ptr<TWindowHost> CreateWindowHost(TWinControl& control, const TCreateParams& params) override;
};

class TQtScreen : public TScreenService {
public:
    int32_t PixelsPerInch() const override;
    int32_t WheelScrollLines() const override;
    // One application-wide slot over Qt's stack of override cursors: the first cursor is pushed,
    // later ones replace it, crDefault takes it off again.
    void SetGlobalCursor(TCursor cursor) override;
    void CancelHint() override;

private:
    bool fOverriding = false;
};

// The clipboard through QClipboard and QMimeData. Formats map to MIME types:
//   CF_UNICODETEXT          text/plain (UTF-8), read back as UTF-16 with its terminating zero
//   "Rich Text Format"      text/rtf and application/rtf
//   "HTML Format"           text/html (the bare document: a CF_HTML header is taken off)
//   "Borland IDE Block Type" application/x-velin-column-block (the column-block marker)
//   any other named format  application/x-velin-format;name=<name>
// The public types carry the bytes without a trailing zero byte; each format's bytes as the
// library gave them also travel under application/x-velin-raw;name=<name>, so the library reads
// back exactly what it wrote. Bytes from another client get one terminating zero appended (text
// formats) so they read as the library's own.
class TQtClipboard : public TClipboardService {
public:
    void Clear() override;
    void SetData(uint32_t format, const std::vector<uint8_t>& bytes) override;
    bool HasFormat(uint32_t format) const override;
    std::optional<std::vector<uint8_t>> Data(uint32_t format) const override;

    static const QString ColumnBlockMime;

private:
    QMimeData* fOwn = nullptr; // the data this clipboard last set (owned by QClipboard)
};

class TQtMenus : public TPopupMenuService {
public:
    // Opens a QMenu built from the items (captions with their '&' mnemonics, separators, enabled,
    // checked and hidden states, sub-menus) and returns; a chosen item's Click runs from the event
    // loop, unless the item has been freed meanwhile.
    void Popup(TPopupMenu& menu, int32_t x, int32_t y) override;
};

class TQtBackEnd : public THostBackEnd {
public:
    TGraphicsService& Graphics() override { return fGraphics; }
    TWindowService& Windows() override { return fWindows; }
    TScreenService& Screen() override { return fScreen; }
    TClipboardService& Clipboard() override { return fClipboard; }
    TPopupMenuService& Menus() override { return fMenus; }
    TDialogService& Dialogs() override { return fDialogs; }
    TQtDialogs& QtDialogs() noexcept { return fDialogs; }
    TQtGraphics& QtGraphics() noexcept { return fGraphics; }
    TQtDispatcher& Dispatcher() noexcept { return *fDispatcher; }

private:
    friend TQtBackEnd& InstallQtBackEnd();
    TQtGraphics fGraphics;
    TQtWindows fWindows;
    TQtScreen fScreen;
    TQtClipboard fClipboard;
    TQtMenus fMenus;
    TQtDialogs fDialogs;
    std::unique_ptr<TQtDispatcher> fDispatcher;
};

// Installs the process's Qt back end and its dispatcher (once; later calls return the same one).
// A QApplication must exist; raises EHostError otherwise.
TQtBackEnd& InstallQtBackEnd();

} // namespace velin::qt
