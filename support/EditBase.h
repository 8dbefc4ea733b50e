// What the support module reads from the editor it serves, declared here so that support/ never
// depends on the editor: TVelinEdit implements this base.
#pragma once

#include "support/CharSet.h"

#include <cstdint>
#include <vector>

namespace velin {

class TParagraphsList;
class TVelinHighlighter;
class TVelinNavigator;

// Horizontal alignment of the text in the editor.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// The navigators registered on one editor, in creation order.
using TNavigatorList = std::vector<TVelinNavigator*>;

// A navigator's "is this component an editor" check is a cast to this base.
class TCustomVelinEditBase {
public:
    TCustomVelinEditBase() = default;
    TCustomVelinEditBase(const TCustomVelinEditBase&) = delete;
    TCustomVelinEditBase& operator=(const TCustomVelinEditBase&) = delete;
    virtual ~TCustomVelinEditBase() = default;

    // The editor's one paragraph list; never null while the editor exists.
    virtual TParagraphsList* IParList() const noexcept = 0;
    // Every navigator created on the editor adds itself here and removes itself when destroyed.
    virtual TNavigatorList& INavigators() noexcept = 0;
    // Text length in positions, each paragraph break counting 2.
    virtual int32_t CharCount() const noexcept = 0;
    // The characters that end words (tested through veChar).
    virtual const TveCharSet& Delimiters() const noexcept = 0;
    virtual bool StaticFormat() const noexcept = 0;
    virtual bool WordWrap() const noexcept = 0;
    virtual TAlignment Alignment() const noexcept = 0;

    // The attached highlighter, or null. Setting it keeps the highlighters' MemoList in step: the
    // old one forgets the editor (and its listener entries in the editor go), the new one lists it.
    virtual TVelinHighlighter* Highlighter() const noexcept = 0;
    virtual void SetHighlighter(TVelinHighlighter* Value) = 0;
};

} // namespace velin
