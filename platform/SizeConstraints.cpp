// Size constraints of a control and their published properties.
#include "platform/SizeConstraints.h"

#include "platform/Properties.h"

namespace velin {

namespace {

// Keeps the four bounds on a control's size and clamps sizes to them. Each setter refuses a
// negative value, returns early on an unchanged one, stores the new one, moves the opposite bound
// if the two would cross, and only then notifies through Changed, so a handler sees a consistent
// pair. The published properties write through the same setters.
void CheckSize(TConstraintSize Value) {
    if (Value < 0) throw EConvertError(u"A size constraint cannot be negative");
}

} // namespace

void TSizeConstraints::SetMaxHeight(TConstraintSize Value) {
    CheckSize(Value);
    if (Value == fMaxHeight) return;
    fMaxHeight = Value;
    // With a minimum of 100, a maximum of 80 pulls the minimum down to 80. A maximum of 0 lifts
    // the limit, so it must leave the minimum alone.
    if (Value > 0 && Value < fMinHeight) fMinHeight = Value;
    Changed();
}

void TSizeConstraints::SetMaxWidth(TConstraintSize Value) {
    CheckSize(Value);
    if (Value == fMaxWidth) return;
    fMaxWidth = Value;
    if (Value > 0 && Value < fMinWidth) fMinWidth = Value;
    Changed();
}

void TSizeConstraints::SetMinHeight(TConstraintSize Value) {
    CheckSize(Value);
    if (Value == fMinHeight) return;
    fMinHeight = Value;
    // An unlimited maximum (0) stays so; without the first test, any positive minimum would turn
    // it into a limit.
    if (fMaxHeight > 0 && Value > fMaxHeight) fMaxHeight = Value;
    Changed();
}

void TSizeConstraints::SetMinWidth(TConstraintSize Value) {
    CheckSize(Value);
    if (Value == fMinWidth) return;
    fMinWidth = Value;
    if (fMaxWidth > 0 && Value > fMaxWidth) fMaxWidth = Value;
    Changed();
}

// As a non-zero maximum is never below its minimum, the second test cannot undo the first: with
// bounds 100 and 200, a width of 50 becomes 100 and stays there.
void TSizeConstraints::Constrain(int32_t& Width, int32_t& Height) const noexcept {
    if (fMinWidth > 0 && Width < fMinWidth) Width = fMinWidth;
    if (fMaxWidth > 0 && Width > fMaxWidth) Width = fMaxWidth;
    if (fMinHeight > 0 && Height < fMinHeight) Height = fMinHeight;
    if (fMaxHeight > 0 && Height > fMaxHeight) Height = fMaxHeight;
}

void TSizeConstraints::Assign(TPersistent* Source) {
    auto* other = dynamic_cast<TSizeConstraints*>(Source);
    // Also taken for a null Source, since the cast then yields null.
    if (other == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    if (other == this) return;
    // Copied directly, as the source's bounds already agree with each other; the setters could
    // shift bounds midway and notify several times. OnChange stays this object's own.
    fMaxHeight = other->fMaxHeight;
    fMaxWidth = other->fMaxWidth;
    fMinHeight = other->fMinHeight;
    fMinWidth = other->fMinWidth;
    Changed();
}

void TSizeConstraints::Changed() {
    if (OnChange) OnChange(this);
}

void TSizeConstraints::RegisterProperties(TPropertyRegistry& R) {
    // A negative size in a stream is malformed data, not a caller's mistake.
    auto add = [&R](const char16_t* Name, TConstraintSize (TSizeConstraints::*Get)() const noexcept,
                    void (TSizeConstraints::*Set)(TConstraintSize)) {
        R.Integer<TSizeConstraints>(
             Name, [Get](TSizeConstraints& C) { return (C.*Get)(); },
             [Set](TSizeConstraints& C, TConstraintSize V) {
                 // Tested ahead of the setter, whose own check would raise EConvertError instead.
                 if (V < 0) detail::InvalidPropertyValue();
                 (C.*Set)(V);
             })
            .Default(0);
    };
    add(u"MaxHeight", &TSizeConstraints::MaxHeight, &TSizeConstraints::SetMaxHeight);
    add(u"MaxWidth", &TSizeConstraints::MaxWidth, &TSizeConstraints::SetMaxWidth);
    add(u"MinHeight", &TSizeConstraints::MinHeight, &TSizeConstraints::SetMinHeight);
    add(u"MinWidth", &TSizeConstraints::MinWidth, &TSizeConstraints::SetMinWidth);
}

const TPropertyRegistry* TSizeConstraints::PublishedProperties() const {
    return &PublishedPropertiesOf<TSizeConstraints>();
}

} // namespace velin
