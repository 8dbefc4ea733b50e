// IveEditAction: what edit actions call on any editor without knowing its class.
#pragma once

namespace velin {

// Queried with Supports<IveEditAction>; the interface holds no reference on the editor, which
// lives as its owner decides. The operations are in slot order.
class IveEditAction {
public:
    static constexpr const char* IID = "{A82C7A71-A0E8-4EAD-9F97-3EE71E670BFC}";

    virtual bool CanCut() const = 0;
    virtual bool CanCopy() const = 0;
    virtual bool CanPaste() const = 0;
    virtual bool CanSelectAll() const = 0;
    virtual bool CanDelete() const = 0;
    virtual bool CanRedo() const = 0;
    virtual bool CanUndo() const = 0;
    virtual void CutToClipboard() = 0;
    virtual void CopyToClipboard() = 0;
    virtual void PasteFromClipboard() = 0;
    virtual void SelectAll() = 0;
    virtual void ClearSelection() = 0;
    virtual void ScrollInView() = 0;
    virtual void Undo() = 0;
    virtual void Redo() = 0;

protected:
    IveEditAction() = default;
    IveEditAction(const IveEditAction&) = default;
    IveEditAction& operator=(const IveEditAction&) = default;
    // Never destroyed through the interface.
    ~IveEditAction() = default;
};

} // namespace velin
