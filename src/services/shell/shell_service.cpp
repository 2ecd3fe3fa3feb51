/*
 * Starts a child program for the page and streams its output back as events. `call` routes the
 * command to `spawn`, which reads the arguments, asks `check_`, resolves the program name and
 * hands the child to the platform layer with the callbacks of `child_events`. Bad arguments travel
 * as ArgError and become a rejection in `call`, while later failures reject directly.
 */
#include "services/shell/shell_service.hpp"

#include "acl/authority.hpp"
#include "platform/child_process.hpp"
#include "services/args.hpp"

namespace mirel::services::shell {

namespace {

// The callbacks hold their own copies of the emitter and the id, since the child can outlive the
// call and its arguments.
platform::ChildEvents child_events(core::EventEmitter emit, Json id) {
  auto line = [emit, id](const char* stream) {
    return [emit, id, stream](std::string text) {
      emit(kChildEvent, Json{{"id", id}, {"event", stream}, {"data", std::move(text)}});
    };
  };
  return {line("stdout"), line("stderr"),
          [emit, id](std::optional<int> code, std::optional<int> signal) {
            // An absent value becomes null: code 0 without a signal gives
            // {"code":0,"signal":null}.
            Json data{{"code", code ? Json(*code) : Json()},
                      {"signal", signal ? Json(*signal) : Json()}};
            emit(kChildEvent, Json{{"id", id}, {"event", "close"}, {"data", std::move(data)}});
          }};
}

} // namespace

ShellService::ShellService(SpawnCheck check)
    : ShellService(std::move(check), platform::resolve_program) {}

ShellService::ShellService(SpawnCheck check, ProgramResolver resolve)
    : check_(std::move(check)), resolve_(std::move(resolve)) {}

void ShellService::call(std::string_view command, const Json& args, const CallContext& ctx,
                        bridge::ResponderPtr responder) {
  try {
    if (command == "spawn") return spawn(args, ctx, responder);
    responder->reject(acl::unsupported_command_text("plugin:shell|" + std::string(command)));
  } catch (const ArgError& e) {
    responder->reject(e.what());
  }
}

void ShellService::spawn(const Json& args, const CallContext& ctx, const bridge::ResponderPtr& r) {
  acl::SpawnRequest req;
  req.program = arg<std::string>(args, "spawn", "program");
  req.args =
      opt_arg<std::vector<std::string>>(args, "spawn", "args").value_or(std::vector<std::string>{});
  if (const auto* options = find_arg(args, "options"))
    req.cwd = opt_arg<std::string>(*options, "spawn", "cwd");
  // The id is kept as JSON, so 7 comes back in the events as the number 7 and "7" as a string.
  const auto* id = find_arg(args, "id");
  if (!id || !(id->is_string() || id->is_number_integer()))
    throw ArgError("invalid args `id` for command `spawn`: a string or integer is required");

  // The check must come before lookup and start: a refused request then touches neither. It sees
  // the program name as the page sent it, not the resolved path.
  if (auto s = check_(req); !s) return r->reject(s.error());
  auto program = resolve_(req.program);
  if (!program) return r->reject(program.error());
  platform::SpawnSpec spec{*program, req.args, std::nullopt};
  if (req.cwd) spec.cwd = std::filesystem::path(*req.cwd);
  auto pid = platform::spawn_child(spec, child_events(ctx.emit, *id));
  if (!pid) return r->reject(pid.error());
  r->resolve(Json{{"pid", *pid}}.dump());
}

} // namespace mirel::services::shell
