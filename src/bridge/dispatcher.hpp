#pragma once
// Routes the page's named commands to their bodies. Quick commands run on the
// calling (main) thread; downloads on the task pool; the commands that wait on
// files, sockets or processes on the application's blocking pool (see
// placement_of). Neither pool is joined: a running download must not hold the
// process at exit.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_table.hpp"
#include "bridge/responder.hpp"
#include "commands/commands.hpp"
#include "core/app_handle.hpp"
#include "util/result.hpp"

namespace asio {
class thread_pool;
}

namespace mirel::bridge {

using core::AppHandle;
using Json = nlohmann::ordered_json;
using Str = const std::string&;

// One body per command, of the type that src/commands declares for it;
// injected so that tests can run the dispatcher without the real ones.
struct CommandBodies {
#define MIREL_BODY(cmd, ...) std::function<decltype(commands::cmd)> cmd;
  MIREL_COMMANDS(MIREL_BODY)
#undef MIREL_BODY
};

// The real bodies of src/commands.
CommandBodies default_bodies();

class Dispatcher {
public:
  // `pool` runs the task commands (and the blocking ones when `app` has no
  // blocking pool); it must outlive every call.
  Dispatcher(CommandBodies bodies, AppHandle app, asio::thread_pool& pool);

  // Answers true when `name` is one of the 27 commands; the call is then
  // answered through `responder`, at once or later. False leaves the call
  // unanswered (the shell rejects it as not found).
  bool invoke(std::string_view name, const Json& args, ResponderPtr responder);

  const AppHandle& app() const { return app_; }

private:
  CommandBodies bodies_;
  AppHandle app_;
  asio::thread_pool& pool_;
};

// The shell's text for a name that no handler knows.
std::string not_found_text(std::string_view name);

} // namespace mirel::bridge
