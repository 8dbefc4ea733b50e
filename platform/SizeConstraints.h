// TSizeConstraints: the smallest and largest width and height a control may take.
#pragma once

#include "platform/Classes.h"

#include <functional>

namespace velin {

class TPropertyRegistry;

// 0 is "no constraint"; sizes are never negative.
using TConstraintSize = int32_t;

// Invariant: a non-zero maximum is never below its minimum. Setting one bound past the other moves
// the other along, so that the last value set is the one that holds.
class TSizeConstraints : public TPersistent {
public:
    TSizeConstraints() = default;
    TSizeConstraints(const TSizeConstraints&) = delete;
    TSizeConstraints& operator=(const TSizeConstraints&) = delete;

    TConstraintSize MaxHeight() const noexcept { return fMaxHeight; }
    TConstraintSize MaxWidth() const noexcept { return fMaxWidth; }
    TConstraintSize MinHeight() const noexcept { return fMinHeight; }
    TConstraintSize MinWidth() const noexcept { return fMinWidth; }
    // A negative size raises EConvertError.
    void SetMaxHeight(TConstraintSize Value);
    void SetMaxWidth(TConstraintSize Value);
    void SetMinHeight(TConstraintSize Value);
    void SetMinWidth(TConstraintSize Value);

    // Brings a size within the non-zero bounds.
    void Constrain(int32_t& Width, int32_t& Height) const noexcept;

    void Assign(TPersistent* Source) override;

    static void RegisterProperties(TPropertyRegistry& R);
    const TPropertyRegistry* PublishedProperties() const override;

    // Fires once after each effective change.
    TNotifyEvent OnChange;

private:
    void Changed();

    TConstraintSize fMaxHeight = 0;
    TConstraintSize fMaxWidth = 0;
    TConstraintSize fMinHeight = 0;
    TConstraintSize fMinWidth = 0;
};

} // namespace velin
