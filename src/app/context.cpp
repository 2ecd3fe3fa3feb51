#include "app/context.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>

#include "util/log.hpp"

namespace mirel::app {

namespace {

constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;
constexpr const char* kContextThreadName = "gen-app-context"; // at most 15 characters
constexpr std::string_view kWindowIconKey = "/128x128.png";

struct Construction {
  const ContextBuilder* build;
  const assets::AssetTable* assets;
  const assets::AssetTable* icons;
  std::unique_ptr<AppContext> context; // stays empty when the construction fails
};

// Context-construction thread. It names itself before anything else, so the
// name holds for the whole construction.
void* construct(void* data) {
  pthread_setname_np(pthread_self(), kContextThreadName);
  auto* c = static_cast<Construction*>(data);
  // A throwing construction leaves no context, which the caller reports with
  // the one start-up line; what it threw goes to the log file only.
  auto failed = [c](std::string_view what) {
    c->context.reset();
    log::write_to_file(log::Level::Error, log::kBackendTarget,
                       "constructing the application context threw: " + std::string(what));
  };
  try {
    c->context = (*c->build)(*c->assets, *c->icons);
  } catch (const std::exception& e) {
    failed(e.what());
  } catch (...) {
    failed("an exception of no standard type");
  }
  return nullptr;
}

} // namespace

std::unique_ptr<AppContext> build_generated_context(const assets::AssetTable& assets,
                                                    const assets::AssetTable& icons) {
  Config config = make_config();
  std::string icon;
  if (auto png = assets::AssetProvider(icons).get(kWindowIconKey))
    icon = std::move(*png);
  else
    log::warn("loading the default window icon from the application icon resource failed: no " +
              std::string(kWindowIconKey));
  PackageInfo package = make_package_info();
  const acl::Authority* authority = &acl::authority();
  return std::unique_ptr<AppContext>(new AppContext{std::move(config), std::move(package),
                                                    std::move(icon), assets::AssetProvider(assets),
                                                    authority});
}

Result<std::unique_ptr<AppContext>> build_context_on_large_stack(const assets::AssetTable& assets,
                                                                 const assets::AssetTable& icons,
                                                                 const ContextBuilder& build) {
  Construction c{&build, &assets, &icons, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, construct, &c);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return err(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  // The caller prints this one line; the cause stays out of it.
  if (!c.context) return err("the generated application context failed during its creation");
  return std::move(c.context);
}

} // namespace mirel::app
