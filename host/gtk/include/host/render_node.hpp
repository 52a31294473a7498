#pragma once
// Whether the kernel offers a GPU render node. WebKit composites a page's layers through GL; without a
// render node Mesa runs that GL on the CPU (llvmpipe) and recomposites the whole window for every frame of
// every animation, which costs several times what painting only the changed parts on the CPU does. The
// web views paint on the CPU then; WebGL still draws.
#include <filesystem>
#include <system_error>

namespace host {

inline bool has_render_node(std::filesystem::path const& dri_folder = "/dev/dri")
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
}

}
