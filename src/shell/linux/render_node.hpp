#pragma once
// Whether the machine has a GPU the page can be drawn with.
#include <filesystem>

namespace mirel::shell {

// True when `dri` holds a DRM render node (renderD*) this process may open
// for reading and writing. Without one, Mesa draws OpenGL in software
// (llvmpipe), where WebKit's GPU painting and layer compositing cost several
// hundred ms for a frame of a busy page that plain software painting draws
// in a few.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

} // namespace mirel::shell
