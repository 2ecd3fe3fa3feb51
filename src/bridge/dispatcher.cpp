#include "bridge/dispatcher.hpp"

#include <array>
#include <exception>
#include <optional>
#include <tuple>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace mirel::bridge {
namespace {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(why);
}

// Reads the string arguments in table order; the first that cannot be read
// rejects the call and nothing after it is read.
template <size_t N>
std::optional<std::array<std::string, N>> read_args(const Json& args, std::string_view command,
                                                    const std::array<const char*, N>& keys,
                                                    Responder& r) {
  std::array<std::string, N> out;
  for (size_t i = 0; i < N; ++i) {
    const char* key = keys[i];
    auto it = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || it == args.end()) {
      r.reject(invalid_args(key, command,
                            "command " + std::string(command) + " missing required key " + key));
      return std::nullopt;
    }
    try {
      out[i] = it->template get<std::string>();
    } catch (const nlohmann::json::exception& e) {
      r.reject(invalid_args(key, command, e.what()));
      return std::nullopt;
    }
  }
  return out;
}

template <class T> void answer(Result<T>&& result, Responder& r) {
  if (!result.ok()) {
    r.reject(result.error());
    return;
  }
  try {
    r.resolve(Json(std::move(result.value())).dump());
  } catch (const nlohmann::json::exception& e) {
    r.reject(e.what());
  }
}

void answer(Status&& result, Responder& r) {
  if (result.ok())
    r.resolve("null");
  else
    r.reject(result.error());
}

template <class... P> constexpr bool takes_app = false;
template <class... P> constexpr bool takes_app<const AppHandle&, P...> = true;

// Every command, whatever its arity: reads the row's string arguments, runs
// the body with them (after the application handle when it takes one) and
// answers.
template <class R, class... P, size_t N>
void run_body(const std::function<R(P...)>& body, const std::array<const char*, N>& keys,
              std::string_view name, const Json& args, const AppHandle& app, Responder& r) {
  constexpr bool with_app = takes_app<P...>;
  static_assert(sizeof...(P) == N + with_app, "one argument key per string parameter");
  auto read = read_args(args, name, keys, r);
  if (!read) return;
  std::apply(
      [&](const auto&... strings) {
        if constexpr (with_app)
          answer(body(app, strings...), r);
        else
          answer(body(strings...), r);
      },
      *read);
}

// Runs one call to its answer. Used on the main thread for sync commands and
// on a pool thread for tasks.
void run_call(Command c, std::string_view name, const Json& args, const CommandBodies& b,
              const AppHandle& app, Responder& r) {
  switch (c) {
#define MIREL_RUN(cmd, where, ...)                                                                 \
  case Command::cmd: return run_body(b.cmd, arg_keys(__VA_ARGS__), name, args, app, r);
    MIREL_COMMANDS(MIREL_RUN)
#undef MIREL_RUN
  case Command::unknown: return;
  }
}

// A body that throws is answered with the exception's text; the dispatcher
// and the process go on.
void run_guarded(Command c, std::string_view name, const Json& args, const CommandBodies& b,
                 const AppHandle& app, Responder& r) {
  try {
    run_call(c, name, args, b, app, r);
  } catch (const std::exception& e) {
    r.reject(e.what());
  } catch (...) {
    r.reject("command " + std::string(name) + " failed with an unknown error");
  }
  if (!r.answered()) r.reject("command " + std::string(name) + " gave no answer");
}

} // namespace

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Dispatcher::Dispatcher(CommandBodies bodies, AppHandle app, asio::thread_pool& pool)
    : bodies_(std::move(bodies)), app_(std::move(app)), pool_(pool) {}

bool Dispatcher::invoke(std::string_view name, const Json& args, ResponderPtr responder) {
  Command c = match_command(name);
  if (c == Command::unknown) return false;
  const Placement where = placement_of(c);
  if (where == Placement::Main) {
    run_guarded(c, name, args, bodies_, app_, *responder);
    return true;
  }
  // The job owns copies of everything it reads; the dispatcher keeps no
  // handle. Its answer reaches the page through the responder, which hands it
  // to the main thread. Without a blocking pool (tests) the task pool runs it.
  asio::thread_pool& pool =
      where == Placement::Blocking && app_.blocking_pool ? *app_.blocking_pool : pool_;
  asio::post(pool, [this, c, n = std::string(name), args, responder = std::move(responder)] {
    run_guarded(c, n, args, bodies_, app_, *responder);
  });
  return true;
}

CommandBodies default_bodies() {
#define MIREL_DEFAULT(cmd, ...) .cmd = commands::cmd,
  return CommandBodies{MIREL_COMMANDS(MIREL_DEFAULT)};
#undef MIREL_DEFAULT
}

} // namespace mirel::bridge
