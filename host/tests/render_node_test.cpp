// Which machines the web views composite on the GPU: only where the kernel offers a render node.
#include "host/render_node.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

// Each case fills a fresh folder that stands in for /dev/dri, so no case sees another's entries.
TEST(RenderNode, OnlyARenderNodeCountsAsAGpu)
{
    struct Case {
        char const* what;
        std::vector<char const*> entries;
        bool gpu;
    };
    for (auto const& c : std::vector<Case> {{"no devices", {}, false}, {"a display only, as simpledrm gives", {"card0"}, false},
             {"by-path links only", {"by-path"}, false}, {"a render node", {"card0", "renderD128"}, true},
             {"a second GPU's node", {"card1", "renderD129"}, true}}) {
        testing_support::TempDir dir;
        // Creates an empty ordinary file, so the name alone has to decide: renderD129 counts,
        // card0 does not.
        for (auto const* entry : c.entries) std::ofstream(dir.path() / entry);
        EXPECT_EQ(host::has_render_node(dir.path()), c.gpu) << c.what;
    }
    // The temporary folder lives until the end of the statement, so only the entry inside it is
    // absent.
    EXPECT_FALSE(host::has_render_node(testing_support::TempDir().path() / "missing")) << "a machine without /dev/dri";
}
