// The panel's placement for any launcher rectangle, work area, DPI and sizes: no overflow (the fuzz
// build checks undefined behaviour), and a placement beside the launcher never leaves the work area.
#include "dock/placement.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Reader {
    std::uint8_t const* data;
    std::size_t size;
    template <class T> T take()
    {
        T v {};
        std::size_t n = size < sizeof v ? size : sizeof v;
        // An empty input may come as a null pointer, which memcpy must never be given, even for 0 bytes.
        if (n != 0)
            std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
    dock::Rect rect()
    {
        return { take<std::int32_t>(), take<std::int32_t>(), take<std::int32_t>(), take<std::int32_t>() };
    }
};

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Reader in { data, size };
    auto const flags = in.take<std::uint8_t>();
    auto const state = static_cast<dock::ShowState>(flags % 4);
    auto const foreground = static_cast<dock::ForegroundKind>((flags >> 2) % 3);
    auto const dpi_value = in.take<std::uint32_t>();
    auto const launcher_value = in.rect();
    auto const work_value = in.rect();
    dock::DockConfig config;
    config.panel_width = in.take<std::int32_t>();
    config.gap = in.take<std::int32_t>();
    config.tab_width = in.take<std::int32_t>();
    config.tab_height = in.take<std::int32_t>();
    std::optional<std::uint32_t> dpi = flags & 0x20 ? std::nullopt : std::optional(dpi_value);
    std::optional<dock::Rect> launcher = flags & 0x40 ? std::nullopt : std::optional(launcher_value);
    std::optional<dock::Rect> work = flags & 0x80 ? std::nullopt : std::optional(work_value);

    auto const placement = dock::compute_placement(state, launcher, work, dpi, foreground, config);
    auto const& r = placement.rect;
    switch (placement.mode) {
    case dock::PlacementMode::Right:
        if (r.right > work->right || r.left < launcher->right || r.left >= r.right)
            std::abort();
        break;
    case dock::PlacementMode::Left:
        if (r.left < work->left || r.right > launcher->left || r.left >= r.right)
            std::abort();
        break;
    case dock::PlacementMode::Tab:
        if (r.right != std::min(launcher->right, work->right) || r.left > r.right || r.top > r.bottom)
            std::abort();
        break;
    case dock::PlacementMode::Hidden:
        if (placement.layer != dock::PanelLayer::Hidden)
            std::abort();
        break;
    case dock::PlacementMode::Unplaced:
        std::abort();
    }
    // Comparing a placement with itself must always find it unchanged.
    if (!dock::placement_unchanged(placement, placement))
        std::abort();
    (void)dock::px(static_cast<double>(config.panel_width), dock::scale_for_dpi(dpi));
    return 0;
}
