// portable: built and tested for Windows too
#include "dock/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dock {

namespace {

// Works out where the panel goes from the launcher's state and frame, the work area, the DPI and
// the front window, without keeping any state. compute_placement tries beside the launcher, right
// then left, and falls back to a tab over its edge. Edges are added in 64 bits and cut to 32 at
// the end, so values near the limits cannot wrap.
constexpr std::int64_t min_32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t max_32 = std::numeric_limits<std::int32_t>::max();

PanelPlacement hidden()
{
    return { PlacementMode::Hidden, {}, PanelLayer::Hidden };
}

Rect rect_of(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    return { saturate_32(left), saturate_32(top), saturate_32(right), saturate_32(bottom) };
}

}

std::int32_t saturate_32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp(v, min_32, max_32));
}

std::int32_t px(double v, double scale)
{
    // 10 at scale 1.25 is 12.5 and rounds away from zero to 13; not-a-number becomes 0.
    double scaled = v * scale;
    if (std::isnan(scaled))
        return 0;
    // Clamped first: rounding a value outside the target range is undefined.
    scaled = std::clamp(scaled, static_cast<double>(min_32), static_cast<double>(max_32));
    return static_cast<std::int32_t>(std::round(scaled));
}

double scale_for_dpi(std::optional<std::uint32_t> dpi)
{
    if (!dpi || *dpi == 0)
        return 1.0;
    double scale = static_cast<double>(*dpi) / 96.0;
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

PanelPlacement compute_placement(ShowState state, std::optional<Rect> launcher, std::optional<Rect> work,
    std::optional<std::uint32_t> dpi, ForegroundKind foreground, DockConfig const& config)
{
    if (!work || !launcher || state == ShowState::Minimised || state == ShowState::Gone)
        return hidden();
    Rect const l = *launcher;
    Rect const w = *work;
    if (l.width() <= 0 || l.height() <= 0)
        return hidden();
    double const scale = scale_for_dpi(dpi);

    if (state == ShowState::Normal) {
        std::int64_t const width = std::max<std::int64_t>(px(config.panel_width, scale), 1);
        std::int64_t const gap = std::max<std::int64_t>(px(config.gap, scale), 0);
        std::int64_t left = std::int64_t { l.right } + gap;
        std::int64_t right = left + width;
        // Work area 0 to 1920, launcher 500 to 1600, width 400, gap 8: the right side would end at
        // 2008 and fails, the left side runs from 92 to 492 and fits.
        if (right <= w.right)
            return { PlacementMode::Right, rect_of(left, l.top, right, l.bottom), PanelLayer::Normal };
        right = std::int64_t { l.left } - gap;
        left = right - width;
        if (left >= w.left)
            return { PlacementMode::Left, rect_of(left, l.top, right, l.bottom), PanelLayer::Normal };
    }

    // The tab: a narrow strip over the launcher's right edge, centred on its visible height.
    std::int64_t const right = std::min(l.right, w.right);
    std::int64_t const left = right - std::max<std::int64_t>(px(config.tab_width, scale), 1);
    std::int64_t const top0 = std::max(l.top, w.top);
    std::int64_t const room = std::max<std::int64_t>(std::int64_t { std::min(l.bottom, w.bottom) } - top0, 1);
    std::int64_t const wanted = px(config.tab_height, scale);
    std::int64_t const height = wanted <= 0 ? 1 : std::min(wanted, room);
    // Launcher 100 to 900 and work area 0 to 800 leave 700 of visible height from 100; a tab 120
    // high starts at 100 + 290 = 390.
    std::int64_t const top = top0 + (room - height) / 2;
    bool const seen = foreground == ForegroundKind::Launcher || foreground == ForegroundKind::Panel;
    // The strip covers part of the launcher, so it shows only while the launcher or the panel is
    // in front; otherwise the mode stays Tab with a hidden layer.
    return { PlacementMode::Tab, rect_of(left, top, right, top + height), seen ? PanelLayer::Topmost : PanelLayer::Hidden };
}

bool placement_unchanged(PanelPlacement const& next, PanelPlacement const& stored)
{
    if (next.mode != stored.mode)
        return false;
    // Hidden and Unplaced use no rectangle, so one left over from an earlier placement must not
    // count as a change.
    bool const has_rect = next.mode == PlacementMode::Right || next.mode == PlacementMode::Left || next.mode == PlacementMode::Tab;
    if (has_rect && next.rect != stored.rect)
        return false;
    return next.layer == stored.layer;
}

}
