// The component type and the interface through which an editor drives a folding-bar component
// without depending on a concrete one.
#pragma once

#include "platform/Classes.h"
#include "support/ParRecords.h"

#include <cstdint>

namespace velin {

class TCanvas;

// The declared type of the editor's CollapseHandler property, so that only collapse-handler
// components are offered for it. A concrete handler derives from it and implements
// IveCollapseHandler.
class TvesCollapseHandler : public TComponent {
public:
    explicit TvesCollapseHandler(TComponent* AOwner) : TComponent(AOwner) {}
};

// What the editor calls on the component assigned to its CollapseHandler, found with
// Supports<IveCollapseHandler>; a component without it is stored but gets no calls. The interface
// holds no reference on the component: the component lives as its owner (or creator) decides, and
// the editor drops its pointer when free notification tells it the component is gone.
class IveCollapseHandler {
public:
    // The identifier under which the interface is known to other environments.
    static constexpr const char* IID = "{DF25A9E7-E02B-4763-99B0-0341F0DE3D74}";

    // Link true when the handler becomes Memo's, false when Memo replaces it by another. Not called
    // when the handler itself is destroyed.
    virtual void LinkMemo(TComponent* Memo, bool Link) = 0;
    // Draws the folding bar of one display line into Canvas, Memo's line bitmap (x = 0 at the left
    // edge of the client area, y = 0 at the top of the line), after the text and before the bitmap
    // is copied to the window. LeftOrigin is Memo's horizontal scroll offset and LineHeightRT the
    // line's height, both in pixels; Par and Line are the line's paragraph and display-line records.
    virtual void PaintLine(TComponent* Memo, TCanvas& Canvas, int32_t LeftOrigin, int32_t LineHeightRT,
                           const ParInfo& Par, const LineInfo& Line) = 0;

protected:
    IveCollapseHandler() = default;
    IveCollapseHandler(const IveCollapseHandler&) = default;
    IveCollapseHandler& operator=(const IveCollapseHandler&) = default;
    // Never destroyed through the interface.
    ~IveCollapseHandler() = default;
};

} // namespace velin
