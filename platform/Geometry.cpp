// Geometry helpers of the drawing back ends.
#include "platform/Geometry.h"

#include <cstdlib>

namespace velin {

// Cuts an over-long line parametrically: points are start + t * delta, and each box edge narrows
// t0..t1.
void ClipLongLine(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) noexcept {
    constexpr int64_t lo = -32768 - 64, hi = 65536 + 64;
    // Lines spanning at most 65600 on both axes stay untouched, even outside the box.
    if (std::max(std::llabs(x1 - x0), std::llabs(y1 - y0)) <= hi) return;
    double t0 = 0, t1 = 1, dx = double(x1 - x0), dy = double(y1 - y0);
    auto edge = [&](double p, double q) {
        // A line parallel to this edge is kept only when on its inner side.
        if (p == 0) return q >= 0;
        double r = q / p;
        if (p < 0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    if (!edge(-dx, double(x0 - lo)) || !edge(dx, double(hi - x0)) || !edge(-dy, double(y0 - lo)) ||
        !edge(dy, double(hi - y0))) {
        x1 = x0;
        y1 = y0;
        return;
    }
    // From (0, 0) to (131200, 0), t1 becomes 0.5 and x1 65600.
    int64_t nx0 = x0 + int64_t(t0 * dx), ny0 = y0 + int64_t(t0 * dy);
    int64_t nx1 = x0 + int64_t(t1 * dx), ny1 = y0 + int64_t(t1 * dy);
    x0 = nx0;
    y0 = ny0;
    x1 = nx1;
    y1 = ny1;
}

} // namespace velin
