#pragma once
// What the updater service is built with: the configured endpoint and key,
// the running version, its limits and the folder it installs into.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mirel::services::updater {

// Runs one blocking job off the main thread. The default starts a detached
// thread: a running download must not hold the process at exit.
using TaskRunner = std::function<void(std::function<void()>)>;

struct UpdateSettings {
  std::string endpoint; // template with {{target}}, {{arch}}, {{current_version}}
  std::string pubkey;   // Base64 of a minisign public-key file
  std::string current_version;
  std::string target;                             // linux, windows, darwin
  std::string arch;                               // x86_64, aarch64, ...
  std::chrono::milliseconds check_timeout{20000}; // whole check request
  std::chrono::milliseconds idle_timeout{60000};  // download: longest wait for a byte
  std::filesystem::path install_dir;              // folder of the program file
  std::string program_name;                       // file name of the program, replaced last
  TaskRunner run_task;                            // empty: a detached thread per job
};

std::string_view current_target();
std::string_view current_arch();

// Fills the three placeholders of the endpoint template.
std::string fill_endpoint(std::string_view templ, std::string_view target, std::string_view arch,
                          std::string_view version);

// The update server and packages are reached over https; plain http only
// for loopback addresses (tests).
Status check_update_url(const std::string& url);

} // namespace mirel::services::updater
