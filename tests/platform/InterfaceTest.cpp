// Interface queries on objects whose lifetime is not tied to interface references.
#include "platform/Classes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace velin;

namespace {

class IEditAction {
public:
    // InterfaceIID looks for this constant in the interface type. It is optional: INoIdentity has
    // none and gives null.
    static constexpr const char* IID = "{A82C7A71-A0E8-4EAD-9F97-3EE71E670BFC}";
    virtual ~IEditAction() = default;
    virtual int Run() = 0;
};

class INoIdentity {
public:
    virtual ~INoIdentity() = default;
};

class TActionComponent : public TComponent, public IEditAction {
public:
    TActionComponent() : TComponent(nullptr) {}
    int Run() override { return 42; }
};

} // namespace

TEST(Interfaces, AreQueriedByTypeAndCarryAnOptionalIdentity) {
    TActionComponent action;
    TComponent plain(nullptr);
    // The pointer is used for both queries on purpose. After the first it points to the action, so
    // the failed query on plain must set it back to null.
    IEditAction* intf = nullptr;
    ASSERT_TRUE(Supports(&action, intf));
    EXPECT_EQ(intf->Run(), 42);
    EXPECT_FALSE(Supports(&plain, intf));
    EXPECT_EQ(intf, nullptr);
    // The single-argument form returns the pointer instead of filling one in.
    EXPECT_EQ(Supports<INoIdentity>(&action), nullptr);
    EXPECT_STREQ(InterfaceIID<IEditAction>(), "{A82C7A71-A0E8-4EAD-9F97-3EE71E670BFC}");
    EXPECT_EQ(InterfaceIID<INoIdentity>(), nullptr);
}
