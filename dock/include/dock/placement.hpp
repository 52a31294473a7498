#pragma once
// Where the panel goes beside the launcher's window: pure arithmetic, no window system. Every sum is
// taken in 64 bits and saturated into the 32-bit screen range, so a broken or hostile rectangle cannot
// overflow.
#include "dock/types.hpp"

#include <cstdint>
#include <optional>

namespace dock {

// v × scale rounded half away from zero, within the 32-bit range; NaN gives 0.
std::int32_t px(double v, double scale);

// The monitor's scale: DPI / 96, or 1 when the DPI is unknown, zero or gives no positive finite factor.
double scale_for_dpi(std::optional<std::uint32_t> dpi);

std::int32_t saturate_32(std::int64_t v);

// The placement for the launcher's show state, its frame bounds `launcher`, the work area `work` of its
// monitor and that monitor's DPI. `foreground` decides whether the tab is seen.
PanelPlacement compute_placement(ShowState state, std::optional<Rect> launcher, std::optional<Rect> work,
    std::optional<std::uint32_t> dpi, ForegroundKind foreground, DockConfig const& config);

// Whether applying `next` over `stored` would change nothing: the same mode, the same rectangle where it
// counts, and both hidden or both in the same visible layer.
bool placement_unchanged(PanelPlacement const& next, PanelPlacement const& stored);

}
