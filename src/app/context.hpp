#pragma once
// The application context: the constant record built once at start-up on the
// context-construction thread and handed to the shell for the life of the
// process.
#include <functional>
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

using ContextBuilder = std::function<std::unique_ptr<AppContext>(const assets::AssetTable& assets,
                                                                 const assets::AssetTable& icons)>;

// Runs `build` on a thread of its own, named "gen-app-context", with an 8 MiB
// stack, and waits for it. The error is the start-up message for standard
// error: the thread could not be created, or the construction threw or gave
// nothing.
Result<std::unique_ptr<AppContext>>
build_context_on_large_stack(const assets::AssetTable& assets, const assets::AssetTable& icons,
                             const ContextBuilder& build = build_generated_context);

} // namespace mirel::app
