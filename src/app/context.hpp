#pragma once
// The application context: the constant record built once at start-up on the
// context-construction thread and handed to the shell for the life of the
// process.
#include <memory>
#include <string>

#include "acl/authority.hpp"
#include "app/config.hpp"
#include "assets/asset_provider.hpp"

namespace mirel::app {

struct AppContext {
  Config config;
  PackageInfo package;
  std::string window_icon_png; // PNG bytes; empty when the icon could not be loaded
  assets::AssetProvider assets;
  const acl::Authority* authority = nullptr;
};

// Throws when a constant of the program cannot be parsed (never expected).
// A missing window icon is not an error: a warning is logged.
std::unique_ptr<AppContext> build_generated_context(const assets::AssetTable& assets,
                                                    const assets::AssetTable& icons);

// Builds the context on a thread of its own with an 8 MiB stack and waits for
// it. The error is the start-up message for standard error.
Result<std::unique_ptr<AppContext>> build_context_on_large_stack(const assets::AssetTable& assets,
                                                                 const assets::AssetTable& icons);

} // namespace mirel::app
