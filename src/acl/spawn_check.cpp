/*
 * Decides whether a program start asked for by the page has one of the launcher's exact argument
 * shapes. check_spawn_with picks the form function of the policy's target; it matches the fixed
 * arguments by position and leaves the variable tail to emulator_args. Paths to ROMs, replays and
 * folders go through inside_any, and the working folder is checked last. What matches no form is
 * refused. check_program_name is a separate test against the scope entries, which check_spawn_with
 * does not call.
 */
#include "acl/spawn_check.hpp"

#include <optional>
#include <span>

#include "acl/launch_args.hpp"
#include "acl/target_path.hpp"

namespace mirel::acl {

namespace {

using Args = std::span<const std::string>;

class Checker {
public:
  explicit Checker(const SpawnPolicy& p) : p_(p) {}

  // Compares the split text and resolves no symlinks. Both paths must parse, so two malformed ones
  // do not count as equal.
  bool same_path(const std::string& a, const std::string& b) const {
    auto pa = absolute_parts(p_.target, a);
    auto pb = absolute_parts(p_.target, b);
    return pa && pb && *pa == *pb;
  }

  std::string emulator_tree() const { return join_path(p_.target, p_.resource_dir, "emulator"); }

  std::vector<std::string> executables() const {
    const auto exe = [this](std::string_view rel) {
      return join_path(p_.target, p_.resource_dir, rel);
    };
    switch (p_.target) {
    case Target::Windows:
      return {exe("emulator/flycast-mirel/flycast.exe"),
              exe("emulator/flycast-mirel-6/flycast.exe"),
              exe("emulator/supermodel-mirel/supermodel.exe")};
    case Target::Macos:
      return {exe("emulator/flycast-mirel/flycast.app/Contents/MacOS/Flycast"),
              exe("emulator/flycast-mirel-6/flycast.app/Contents/MacOS/Flycast"),
              exe("emulator/supermodel-mirel/supermodel")};
    case Target::Linux: break;
    }
    return {exe("emulator/flycast-mirel/flycast"), exe("emulator/flycast-mirel-6/flycast"),
            exe("emulator/supermodel-mirel/supermodel")};
  }

  bool is_emulator(const std::string& arg) const {
    for (const auto& e : executables())
      if (same_path(arg, e)) return true;
    return false;
  }

  // `path` (after resolving symlinks) lies inside one of `roots` (resolved too).
  bool inside_any(const std::string& path, const std::vector<std::string>& roots) const {
    // Relative paths and ".." are refused before resolving, since real_path could turn them into
    // an absolute path that passes.
    if (!absolute_parts(p_.target, path)) return false;
    auto real = absolute_parts(p_.target, p_.real_path(path));
    // real_path returns its input when it cannot resolve it, so a missing entry can still count as
    // inside. rom_ok, folder_ok and cwd_ok therefore also test the kind of entry.
    if (!real) return false;
    for (const auto& root : roots) {
      // A relative folder would be resolved against the working folder.
      if (root.empty() || !absolute_parts(p_.target, root)) continue;
      auto r = absolute_parts(p_.target, p_.real_path(root));
      if (r && parts_within(*real, *r)) return true;
    }
    return false;
  }

  // The ROM root may be empty in this list; inside_any skips it then.
  std::vector<std::string> rom_roots() const {
    std::vector<std::string> roots = p_.rom_folders;
    roots.push_back(p_.rom_root);
    return roots;
  }

  bool rom_ok(const std::string& arg) const {
    return inside_any(arg, rom_roots()) && p_.is_regular_file(p_.real_path(arg));
  }

  bool folder_ok(const std::string& arg) const {
    std::vector<std::string> roots = rom_roots();
    roots.push_back(emulator_tree());
    return inside_any(arg, roots) && p_.is_directory(p_.real_path(arg));
  }

  // Emulator arguments; the ROM path found (if any) goes to `rom`.
  bool emulator_args(Args args, std::optional<std::string>& rom) const {
    bool replay_seen = false;
    for (const auto& arg : args) {
      const std::string_view prefix = replay_prefix(arg);
      if (!prefix.empty()) {
        // A second replay argument refuses the whole start. Only the text after the prefix is
        // tested as a path, and the replay file need not exist.
        if (replay_seen || filter_launch_arg(arg) != arg) return false;
        if (!inside_any(arg.substr(prefix.size()), p_.replay_folders)) return false;
        replay_seen = true;
      } else if (!arg.empty() && filter_launch_arg(arg) == arg &&
                 arg.find_first_of("/\\") == std::string::npos) {
        continue; // a launch option such as -config or mirel:SpectatorIP=host
      } else {
        // What is neither a replay nor an option must be the single ROM path. An empty argument
        // lands here too and fails because it is not absolute.
        if (rom || !rom_ok(arg)) return false;
        rom = arg;
      }
    }
    return true;
  }

  bool linux_form(const std::string& program, Args a) const {
    std::optional<std::string> rom;
    if (program == "env")
      return a.size() >= 2 && a[0] == "--" && is_emulator(a[1]) && emulator_args(a.subspan(2), rom);
    if (program == "xdg-open") return a.size() == 1 && folder_ok(a[0]);
    return false;
  }

  bool windows_form(const std::string& program, Args a) const {
    std::optional<std::string> rom;
    if (program == "explorer") return a.size() == 1 && folder_ok(a[0]);
    // The size test stands before the indexing: the start form reads up to a[3].
    if (program != "cmd" || a.size() < 4 || a[0] != "/C") return false;
    if (a[1] == "start")
      return a[2].empty() && is_emulator(a[3]) && emulator_args(a.subspan(4), rom);
    const std::string bundle = join_path(p_.target, p_.resource_dir, "emulator/supermodel-mirel");
    // Exactly seven arguments, so nothing can follow the executable: launch arguments are accepted
    // only in the start form above.
    return a.size() == 7 && a[1] == "cd" && same_path(a[2], bundle) && a[3] == "&" &&
           a[4] == "start" && a[5].empty() &&
           same_path(a[6], join_path(p_.target, bundle, "supermodel.exe"));
  }

  bool macos_form(const std::string& program, Args a) const {
    if (program != "open" || a.empty()) return false;
    if (a[0] == "-R") return a.size() == 2 && folder_ok(a[1]);
    // A lone argument must be a folder of the emulator tree; unlike with "-R", ROM folders do not
    // pass.
    if (a.size() == 1)
      return inside_any(a[0], {emulator_tree()}) && p_.is_directory(p_.real_path(a[0]));
    // At least two arguments are left here, so a[1] exists.
    if (a[0] != "-a" || !is_emulator(a[1])) return false;
    Args rest = a.subspan(2);
    if (rest.empty()) return true; // bare start
    std::optional<std::string> first_rom;
    if (rest[0] != "--args") {
      if (!rom_ok(rest[0])) return false;
      first_rom = rest[0];
      rest = rest.subspan(1);
    }
    if (rest.empty() || rest[0] != "--args") return false;
    // Kept apart from first_rom: were that passed in, emulator_args would refuse the repeated path
    // as a second ROM. With /roms/a before "--args" and again after it, both hold the same text;
    // if either is left out, the comparison fails.
    std::optional<std::string> rom;
    if (!emulator_args(rest.subspan(1), rom)) return false;
    // The launcher names the ROM twice: before "--args" and at the end.
    return first_rom == rom;
  }

  bool cwd_ok(const std::optional<std::string>& cwd) const {
    return !cwd || (inside_any(*cwd, {emulator_tree()}) && p_.is_directory(p_.real_path(*cwd)));
  }

private:
  // A reference, not a copy, so the policy must outlive the checker.
  const SpawnPolicy& p_;
};

} // namespace

Status check_program_name(const ScopeEntries& scopes, std::string_view program) {
  // Entries without a string `name` are passed over, and an empty allow list refuses every
  // program.
  for (const auto& e : scopes.allow)
    if (e.is_object() && e.contains("name") && e["name"].is_string() &&
        e["name"].get<std::string>() == program)
      return {};
  return err("program not allowed on the configured shell scope: " + std::string(program));
}

Status check_spawn_with(const SpawnPolicy& policy, const SpawnRequest& request) {
  const Checker c(policy);
  const Args args(request.args);
  bool ok = false;
  switch (policy.target) {
  case Target::Linux: ok = c.linux_form(request.program, args); break;
  case Target::Windows: ok = c.windows_form(request.program, args); break;
  case Target::Macos: ok = c.macos_form(request.program, args); break;
  }
  // A request without a working folder passes cwd_ok. A wrong form and a wrong folder give the
  // same error text.
  if (ok && c.cwd_ok(request.cwd)) return {};
  return err("program not allowed on the configured shell scope: " + request.program);
}

} // namespace mirel::acl
