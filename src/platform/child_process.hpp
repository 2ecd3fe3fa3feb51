#pragma once
// Starting a program of the page: by absolute path with an argument vector
// (never through a shell), standard input empty, standard output and error
// read line by line. The child runs detached from the lobby (its own session
// on POSIX), so it goes on when the lobby ends.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace mirel::platform {

struct SpawnSpec {
  std::filesystem::path program; // absolute
  std::vector<std::string> args; // after the program name
  std::optional<std::filesystem::path> cwd;
};

// Called on a reader thread of the child, in the order the lines were read;
// `on_close` comes last, once the program has ended and both streams are at
// their end. `code` is empty when a signal ended it.
struct ChildEvents {
  std::function<void(std::string line)> on_stdout;
  std::function<void(std::string line)> on_stderr;
  std::function<void(std::optional<int> code, std::optional<int> signal)> on_close;
};

// Answers the process id once the program has started.
Result<int> spawn_child(const SpawnSpec& spec, ChildEvents events);

// The absolute path of a program the page names ("env", "xdg-open", "cmd",
// ...): looked up in the system's own program folders, never in PATH.
Result<std::filesystem::path> resolve_program(std::string_view name);

} // namespace mirel::platform
