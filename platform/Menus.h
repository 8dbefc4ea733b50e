// Popup menus: TMenuItem trees and TPopupMenu, shown through the back end's popup service.
#pragma once

#include "platform/Classes.h"
#include "platform/SysTypes.h"

#include <memory>
#include <vector>

namespace velin {

// A menu item. Sub-items are held by their parent item, which frees them when it goes; an item
// freed by its owner first removes itself from its parent. Caption "-" is a separator.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    const UnicodeString& Caption() const noexcept { return fCaption; }
    void SetCaption(const UnicodeString& value) { fCaption = value; }
    bool Enabled() const noexcept { return fEnabled; }
    void SetEnabled(bool value) noexcept { fEnabled = value; }
    bool Visible() const noexcept { return fVisible; }
    void SetVisible(bool value) noexcept { fVisible = value; }
    bool Checked() const noexcept { return fChecked; }
    void SetChecked(bool value) noexcept { fChecked = value; }
    bool IsLine() const noexcept { return fCaption == u"-"; }

    int Count() const noexcept { return int(fItems.size()); }
    // Raises EListError on a bad index.
    TMenuItem* Items(int index) const;
    TMenuItem* Parent() const noexcept { return fParent; }
    // Takes the item (removing it from any other parent). Raises EListError on a bad index.
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    // Removes without freeing.
    void Remove(TMenuItem* item);
    // Frees every sub-item.
    void Clear();
    int IndexOf(const TMenuItem* item) const noexcept;

    // Fires OnClick when the item is enabled.
    virtual void Click();
    TNotifyEvent OnClick;

private:
    UnicodeString fCaption;
    bool fEnabled = true;
    bool fVisible = true;
    bool fChecked = false;
    TMenuItem* fParent = nullptr;
    std::vector<TMenuItem*> fItems; // held: freed with this item
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;

    // The root item; its sub-items are the menu's entries.
    TMenuItem& Items() noexcept { return *fItems; }
    bool AutoPopup() const noexcept { return fAutoPopup; }
    void SetAutoPopup(bool value) noexcept { fAutoPopup = value; }
    // The component that opened the menu last (a control setting it before Popup).
    TComponent* PopupComponent() const noexcept { return fPopupComponent; }
    void SetPopupComponent(TComponent* value);

    // Fires OnPopup (where handlers enable and disable items), then shows the menu at the screen
    // point through the back end.
    virtual void Popup(int32_t X, int32_t Y);
    TNotifyEvent OnPopup;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    std::unique_ptr<TMenuItem> fItems;
    bool fAutoPopup = true;
    TComponent* fPopupComponent = nullptr; // not owned; cleared by free notification
};

} // namespace velin
