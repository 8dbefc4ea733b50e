// The component model: TPersistent (assignment, defined properties) and TComponent (ownership,
// names, free notification, state flags, Loaded).
#pragma once

#include "platform/Exceptions.h"
#include "platform/Set.h"
#include "platform/SysTypes.h"

#include <vector>

namespace velin {

class TFiler;
class TPropertyRegistry;

class TPersistent : public TObject {
public:
    // Copies Source into this object. The default asks Source to AssignTo this; a null Source or
    // a pair that neither side knows raises EAssignError.
    virtual void Assign(TPersistent* Source);
    // Declares the object's non-published data for form streams (TFiler::DefineProperty).
    virtual void DefineProperties(TFiler& Filer);
    // The class's published properties (platform/Properties.h); null when it publishes none.
    virtual const TPropertyRegistry* PublishedProperties() const { return nullptr; }

protected:
    virtual void AssignTo(TPersistent* Dest);
};

enum TOperation { opInsert, opRemove };

enum TComponentStateItem { csLoading, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateItem, csDesigning>;

// A component is created with an owner, which frees it when the owner is destroyed (last created,
// first freed). Non-owning references between components are kept valid by free notification:
// a component that holds a pointer to another calls Other->FreeNotification(this), and is told
// through Notification(Other, opRemove) before Other is gone.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const noexcept { return fOwner; }
    int ComponentCount() const noexcept { return int(fComponents.size()); }
    // Raises EListError on a bad index.
    TComponent* Components(int Index) const;
    int ComponentIndex() const noexcept;
    TComponent* FindComponent(const UnicodeString& AName) const noexcept;

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    const UnicodeString& Name() const noexcept { return fName; }
    virtual void SetName(const UnicodeString& NewName);
    int Tag() const noexcept { return fTag; }
    void SetTag(int Value) noexcept { fTag = Value; }

    TComponentState ComponentState() const noexcept { return fComponentState; }
    // State flags are settable for tests and tools (a designer sets csDesigning, a reader
    // csLoading and csReading).
    void SetComponentState(TComponentStateItem Item, bool On) noexcept { fComponentState.Set(Item, On); }
    // Sets or clears csDesigning on this component and everything it owns.
    void SetDesigning(bool Value, bool SetChildren = true);

    // Ask to be told (Notification(this, opRemove) on AComponent) when this component is freed,
    // and the other way round.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // Called once after the component's properties have been read from a form stream.
    virtual void Loaded();

    // Publishes Tag (default 0). The name is streamed in the component header, not as a property.
    static void RegisterProperties(TPropertyRegistry& R);
    const TPropertyRegistry* PublishedProperties() const override;

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    void InsertFreeNotification(TComponent* AComponent);
    void RemoveNotifyEntry(TComponent* AComponent) noexcept;

    TComponent* fOwner = nullptr;
    std::vector<TComponent*> fComponents;   // owned, in creation order
    std::vector<TComponent*> fFreeNotifies; // told when this component goes (both directions)
    UnicodeString fName;
    int fTag = 0;
    TComponentState fComponentState;
};

} // namespace velin
