#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/linux/render_node.hpp"
#include "support/temp_folder.hpp"

namespace mirel::shell {
namespace {

// The GPU check decides how the window paints: a card node alone (no render
// node), a render node this process may not open, or no DRM folder at all
// mean software painting.
TEST(RenderNode, OnlyAnOpenableRenderNodeCounts) {
  testing::TempFolder dri;
  EXPECT_FALSE(has_render_node(dri / "absent"));
  EXPECT_FALSE(has_render_node(dri.path()));
  dri.write("card0");
  EXPECT_FALSE(has_render_node(dri.path()));
  const auto node = dri.write("renderD128");
  EXPECT_TRUE(has_render_node(dri.path()));
  if (::geteuid() != 0) { // root opens any file, whatever its mode
    ::chmod(node.c_str(), 0);
    EXPECT_FALSE(has_render_node(dri.path()));
  }
}

} // namespace
} // namespace mirel::shell
