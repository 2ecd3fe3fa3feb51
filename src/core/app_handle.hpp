#pragma once
// What a command body may use besides its own arguments. Built once by run()
// (or by a test) and shared by every call; all members are safe to use from
// any thread.
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace asio {
class thread_pool;
}

namespace mirel::core {

// Sends one event to every listener in the page. Callable from any thread: the
// shell moves the delivery onto the main thread.
using EventEmitter =
    std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;
// The same, with `delivered` called (on any thread) once the page has run the
// event's delivery, so a sender can bound what waits for the page.
using DeliveredEmitter =
    std::function<void(const std::string& event, const nlohmann::ordered_json& payload,
                       std::function<void()> delivered)>;

struct AppHandle {
  std::filesystem::path resource_dir;         // folder of the program file; empty when unknown
  std::filesystem::path rom_root;             // ROMs folder of the ROM library
  EventEmitter emit;                          // never empty; a no-op in tests that do not listen
  asio::thread_pool* blocking_pool = nullptr; // for blocking work of tasks
  std::string resource_error;                 // why resource_dir is unknown
};

// The resource folder, or the text of why it is unknown ("failed to read the
// program's path: {OS text}"). Every command body resolves it through here.
inline Result<std::filesystem::path> resource_folder(const AppHandle& app) {
  if (!app.resource_dir.empty()) return app.resource_dir;
  return err(app.resource_error.empty() ? "the resource folder is not known" : app.resource_error);
}

} // namespace mirel::core
