// The services a GUI back end provides to the library, and the one place where a back end is
// installed. Each service is small; a back end (headless, Qt) implements all of them.
#pragma once

#include "platform/Cursors.h"
#include "platform/DeviceContext.h"
#include "platform/Dialogs.h"
#include "platform/Exceptions.h"
#include "platform/Graphics.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velin {

class TWinControl;
class TWindowHost;
struct TCreateParams;
class TPopupMenu;

// No back end installed, or a back end that cannot do what was asked.
class EHostError : public Exception {
public:
    using Exception::Exception;
};

class TGraphicsService {
public:
    virtual ~TGraphicsService() = default;
    virtual std::unique_ptr<TBitmapDevice> CreateBitmapDevice(int32_t width, int32_t height) = 0;
    // RGB of system colour `index` (0..30, never 25); the caller has checked the index.
    virtual TColor SystemColorRGB(int index) const = 0;
};

class TWindowService {
public:
    virtual ~TWindowService() = default;
    // The window behind `control`, created with the styles of `params`; the control's parent (if any)
    // already has its window.
    virtual std::unique_ptr<TWindowHost> CreateWindowHost(TWinControl& control,
                                                          const TCreateParams& params) = 0;
};

class TScreenService {
public:
    virtual ~TScreenService() = default;
    virtual int32_t PixelsPerInch() const = 0;
    // Lines per wheel notch; -1 asks for whole pages.
    virtual int32_t WheelScrollLines() const = 0;
    // The application-wide cursor (crDefault lets each control's cursor show).
    virtual void SetGlobalCursor(TCursor cursor) = 0;
    // Hides the hint window the application shows, if any.
    virtual void CancelHint() = 0;
};

// Clipboard storage by format id (ids from RegisterClipboardFormat, or CF_UNICODETEXT). Blocks of any
// size, 0 included. TClipboard is the interface the library uses; this is what a back end provides.
class TClipboardService {
public:
    virtual ~TClipboardService() = default;
    virtual void Clear() = 0;
    virtual void SetData(uint32_t format, const std::vector<uint8_t>& bytes) = 0;
    virtual bool HasFormat(uint32_t format) const = 0;
    virtual std::optional<std::vector<uint8_t>> Data(uint32_t format) const = 0;
};

class TPopupMenuService {
public:
    virtual ~TPopupMenuService() = default;
    // Shows `menu` at screen point (x, y); a chosen item's Click() is called (possibly after return).
    virtual void Popup(TPopupMenu& menu, int32_t x, int32_t y) = 0;
};

class THostBackEnd {
public:
    virtual ~THostBackEnd() = default;
    virtual TGraphicsService& Graphics() = 0;
    virtual TWindowService& Windows() = 0;
    virtual TScreenService& Screen() = 0;
    virtual TClipboardService& Clipboard() = 0;
    virtual TPopupMenuService& Menus() = 0;
    virtual TDialogService& Dialogs() = 0;
};

// Installs the back end (not owned; it must outlive every object created through it). nullptr
// uninstalls. Done once, on the GUI thread, before controls are created.
void SetHostBackEnd(THostBackEnd* backEnd) noexcept;
THostBackEnd* InstalledHostBackEnd() noexcept;
// Raises EHostError "No host back end is installed" when none is.
THostBackEnd& HostBackEnd();
const TGraphicsService* InstalledGraphicsService() noexcept;
// The screen's pixels per inch, 96 when no back end is installed.
int32_t ScreenPixelsPerInch() noexcept;

} // namespace velin
