#pragma once
// The page's 27 commands, each written once in MIREL_COMMANDS. The enum, the
// name switch, placement_of, the dispatch and the default bodies are expanded
// from its rows; nothing is built at start-up.
#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace mirel::bridge {

// One row per command: its name (also its body's name in src/commands), where
// the body runs (Placement), and the keys of its string arguments in reading
// order. A body that takes the application handle gets it before them; the
// handle never comes from the page's arguments.
// clang-format off
#define MIREL_COMMANDS(X)                                                         \
  X(get_version,                   Main)                                          \
  X(get_platform,                  Main)                                          \
  X(get_server_profile,            Main)                                          \
  X(ensure_directory,              Main,     "path")                              \
  X(verify_windows_firewall_rules, Main)                                          \
  X(apply_windows_firewall_rules,  Main)                                          \
  X(ping_relays,                   Blocking)                                      \
  X(get_dir_files,                 Blocking, "dirPath")                           \
  X(get_default_rom_dirs,          Main)                                          \
  X(read_flycast_rom_dirs,         Main)                                          \
  X(write_flycast_rom_dirs,        Main,     "romDirs")                           \
  X(read_supermodel_rom_dirs,      Main)                                          \
  X(write_supermodel_rom_dirs,     Main,     "romDirs")                           \
  X(get_flycast_absent_roms,       Main)                                          \
  X(get_supermodel_absent_roms,    Main)                                          \
  X(download_rom,                  Task,     "gameName")                          \
  X(terminate_emulator,            Blocking, "emulator")                          \
  X(validate_replay,               Blocking, "path")                              \
  X(summarize_replay,              Blocking, "path")                              \
  X(read_replay_settings,          Blocking, "path")                              \
  X(get_flycast_replays_path,      Main)                                          \
  X(get_supermodel_replays_path,   Main)                                          \
  X(get_latest_flycast_replay,     Main,     "gameName")                          \
  X(get_latest_supermodel_replay,  Main,     "gameName")                          \
  X(get_atproto_app_password,      Main,     "identifier", "service")             \
  X(set_atproto_app_password,      Main,     "identifier", "service", "password") \
  X(clear_atproto_app_password,    Main,     "identifier", "service")
// clang-format on

enum class Command {
  unknown,
#define MIREL_ENUM(cmd, ...) cmd,
  MIREL_COMMANDS(MIREL_ENUM)
#undef MIREL_ENUM
};

// Indexed by the enum's value minus one.
inline constexpr std::string_view command_names[] = {
#define MIREL_NAME(cmd, ...) #cmd,
    MIREL_COMMANDS(MIREL_NAME)
#undef MIREL_NAME
};

// The string argument keys of a row, in reading order.
template <class... Key> constexpr std::array<const char*, sizeof...(Key)> arg_keys(Key... keys) {
  return {keys...};
}

namespace detail {

constexpr std::size_t longest_name() {
  std::size_t longest = 0;
  for (std::string_view n : command_names)
    longest = std::max(longest, n.size());
  return longest;
}

// The commands whose names are L characters long, in table order.
template <std::size_t L> constexpr auto commands_of_length() {
  constexpr auto count = std::count_if(std::begin(command_names), std::end(command_names),
                                       [](std::string_view n) { return n.size() == L; });
  std::array<Command, count> out{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < std::size(command_names); ++i)
    if (command_names[i].size() == L) out[k++] = static_cast<Command>(i + 1);
  return out;
}

template <std::size_t L> inline constexpr auto names_of_length = commands_of_length<L>();

// The second level of the switch: the whole name among those of length L,
// which the first level has already checked.
template <std::size_t L> constexpr Command match_of_length(std::string_view n) {
  for (Command c : names_of_length<L>) {
    const std::string_view name = command_names[static_cast<std::size_t>(c) - 1];
    if (std::char_traits<char>::compare(n.data(), name.data(), L) == 0) return c;
  }
  return Command::unknown;
}

// The first level: a jump on the length through a table of one case per
// length up to the longest name, filled at compile time; a length that no
// name has lands on an empty case.
using LengthCase = Command (*)(std::string_view);

template <std::size_t... L>
constexpr std::array<LengthCase, sizeof...(L)> length_cases(std::index_sequence<L...>) {
  return {&match_of_length<L>...};
}

inline constexpr auto by_length = length_cases(std::make_index_sequence<longest_name() + 1>{});

} // namespace detail

// Exact, case-sensitive: no prefix match, trimming or case folding.
constexpr Command match_command(std::string_view n) {
  return n.size() < detail::by_length.size() ? detail::by_length[n.size()](n) : Command::unknown;
}

namespace detail {
// Each row is found by its own name, and by no other row's: two rows of the
// same name would fail here.
constexpr bool every_row_matches_itself() {
  for (std::size_t i = 0; i < std::size(command_names); ++i)
    if (match_command(command_names[i]) != static_cast<Command>(i + 1)) return false;
  return true;
}
} // namespace detail
static_assert(detail::every_row_matches_itself());

// Where a command's body runs. The main thread must never wait on a file,
// a socket or a child process: the window stops drawing meanwhile and every
// other call waits behind it.
enum class Placement {
  Main,     // answers at once, inside the dispatch
  Task,     // the task pool (a download: its own thread for its whole transfer)
  Blocking, // the blocking pool: hashing a ROM folder, the relay probe, reading
            // a replay file, the emulator stop procedure with its waits
};

constexpr Placement placement_of(Command c) {
  switch (c) {
#define MIREL_PLACEMENT(cmd, where, ...)                                                           \
  case Command::cmd: return Placement::where;
    MIREL_COMMANDS(MIREL_PLACEMENT)
#undef MIREL_PLACEMENT
  case Command::unknown: break;
  }
  return Placement::Main;
}

} // namespace mirel::bridge
