/*
 * Writes unpacked archive entries into the install folder in three passes: plan, stage, rename.
 * The plan vets each stored path before the disk is touched, so a single refused path stops the
 * update with nothing written. Staging creates missing folders and writes temporary files,
 * recording both so that a failure can be undone. The renames then run in plan order; a failure
 * there cannot be rolled back and is reported as a partial install.
 */
#include "services/updater/package_install.hpp"

#include <algorithm>
#include <array>
#include <fstream>

#include "util/unicode.hpp"

namespace fs = std::filesystem;

namespace mirel::services::updater {
namespace {

constexpr std::string_view kStagePrefix = ".mirel-update-";

// Lower-case names and extensions that belong to the emulators, the player's
// data or the settings, never to the program.
constexpr std::array<std::string_view, 1> kProtectedTop = {"emulator"};
// Compared with the lower-cased last path component, so "Pads.CFG" matches ".cfg".
constexpr std::array<std::string_view, 4> kProtectedExt = {".cfg", ".ini", ".flyr", ".supr"};
constexpr std::array<std::string_view, 1> kProtectedName = {"settings.json"};

template <size_t N> bool in(const std::array<std::string_view, N>& set, const std::string& s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

struct StagedFile {
  fs::path staged;
  fs::path target;
};

// `files` points into the caller's entries, which must stay alive and unmoved while the plan is
// used.
struct Plan {
  std::vector<fs::path> dirs; // folders to exist, parents first
  std::vector<const TarEntry*> files;
  std::vector<fs::path> targets; // parallel to files
};

Result<Plan> make_plan(const std::vector<TarEntry>& entries, const fs::path& install_dir,
                       const std::string& program_name) {
  Plan plan;
  const TarEntry* program = nullptr;
  for (const auto& e : entries) {
    auto rel = package_relative_path(e.path);
    if (!rel) return err(rel.error());
    // The archive's own "./" folder comes back empty and needs no work.
    if (rel->empty()) continue;
    fs::path target = install_dir / fs::path(*rel);
    if (e.is_dir) {
      plan.dirs.push_back(target);
    } else if (*rel == program_name) {
      // Held back here and appended after the loop, so that the program file is the last to be
      // renamed. A package without it is still accepted.
      program = &e;
    } else {
      plan.files.push_back(&e);
      plan.targets.push_back(target);
    }
  }
  if (program) {
    plan.files.push_back(program);
    plan.targets.push_back(install_dir / program_name);
  }
  if (plan.files.empty()) return err("the update package holds no files");
  return plan;
}

// Creates the missing folders of `dir` and records them, outermost first.
Status make_dirs(const fs::path& dir, std::vector<fs::path>& created) {
  // Recursion climbs to the nearest ancestor that is already a folder and creates on the way back.
  // With only /opt/app present, /opt/app/a/b records /opt/app/a and then /opt/app/a/b.
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (fs::exists(dir, ec)) return err("update target is not a folder: " + dir.string());
  if (auto ok = make_dirs(dir.parent_path(), created); !ok) return ok;
  if (!fs::create_directory(dir, ec) && ec) return err("cannot create folder " + dir.string());
  created.push_back(dir);
  return {};
}

Status stage_file(const TarEntry& e, const fs::path& target, fs::path& staged) {
  std::error_code ec;
  if (fs::is_directory(target, ec)) return err("update target is a folder: " + target.string());
  // `staged` is set only once there may be a file to remove; the caller tests it for empty.
  // Keeping it in the target's folder keeps the rename within one directory: bin/app is staged as
  // bin/.mirel-update-app.
  staged = target.parent_path() / (std::string(kStagePrefix) + target.filename().string());
  std::ofstream out(staged, std::ios::binary | std::ios::trunc);
  out.write(e.data.data(), static_cast<std::streamsize>(e.data.size()));
  // Buffered bytes may fail to reach the disk only now, so the stream is tested after the close.
  out.close();
  if (!out) return err("cannot write " + staged.string());
  // Only the nine permission bits are taken, and the owner can always read and write: 0555 becomes
  // 0755.
  fs::permissions(
      staged,
      static_cast<fs::perms>(e.mode & 0777) | fs::perms::owner_read | fs::perms::owner_write, ec);
  if (ec) return err("cannot set the permissions of " + staged.string());
  return {};
}

// Files go first and folders innermost first, since a folder can be removed only when empty.
// Errors are ignored because the caller already has a failure to report.
void undo_staging(const std::vector<StagedFile>& staged, const std::vector<fs::path>& created) {
  std::error_code ec;
  for (const auto& s : staged)
    fs::remove(s.staged, ec);
  for (auto it = created.rbegin(); it != created.rend(); ++it)
    fs::remove(*it, ec);
}

} // namespace

Result<std::string> package_relative_path(std::string_view stored) {
  std::string p(stored);
  // Strips what tar adds around a name: "./lib/" becomes "lib", and "./" becomes empty.
  while (p.starts_with("./"))
    p.erase(0, 2);
  while (!p.empty() && p.back() == '/')
    p.pop_back();
  if (p.empty() || p == ".") return std::string();
  if (p.front() == '/' || p.find('\\') != std::string::npos || p.find(':') != std::string::npos)
    return err("the update package holds a path outside the program folder: " + p);
  std::string_view rest = p;
  bool first = true;
  while (true) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    // An empty part comes from a doubled slash, as in "a//b"; ".." would climb out of the folder.
    if (part.empty() || part == "." || part == "..")
      return err("the update package holds a path outside the program folder: " + p);
    std::string lower = util::unicode_lower(part);
    // The folder list applies to the first component only: "Emulator/x" is refused,
    // "lib/emulator/x" is not.
    if (first && in(kProtectedTop, lower))
      return err("the update package holds a file that an update may not replace: " + p);
    first = false;
    if (slash == std::string_view::npos) {
      std::string ext = fs::path(lower).extension().string();
      if (in(kProtectedExt, ext) || in(kProtectedName, lower))
        return err("the update package holds a file that an update may not replace: " + p);
      break;
    }
    rest.remove_prefix(slash + 1);
  }
  return p;
}

Status install_package_files(const std::vector<TarEntry>& entries, const fs::path& install_dir,
                             const std::string& program_name) {
  auto plan = make_plan(entries, install_dir, program_name);
  if (!plan) return err(plan.error());
  std::vector<fs::path> created;
  std::vector<StagedFile> staged;
  // True means success, as for other Status values, so `!failed` is the failure case and both
  // loops go on while it is true.
  Status failed;
  for (const auto& d : plan->dirs)
    if (failed = make_dirs(d, created); !failed) break;
  for (size_t i = 0; failed && i < plan->files.size(); ++i) {
    if (failed = make_dirs(plan->targets[i].parent_path(), created); !failed) break;
    StagedFile s{{}, plan->targets[i]};
    failed = stage_file(*plan->files[i], s.target, s.staged);
    // Recorded even when staging failed, so that a half-written file is removed as well.
    if (!s.staged.empty()) staged.push_back(s);
  }
  if (!failed) {
    undo_staging(staged, created);
    return err(failed.error());
  }
  for (size_t i = 0; i < staged.size(); ++i) {
    std::error_code ec;
    fs::rename(staged[i].staged, staged[i].target, ec);
    if (ec) {
      // If the third of five renames fails, staged files 2 to 4 are removed while 0 and 1 stay
      // replaced. The folder list is empty because new folders may already hold installed files.
      undo_staging({staged.begin() + static_cast<long>(i), staged.end()}, {});
      return err("the update was installed only in part: cannot replace " +
                 staged[i].target.string() + ": " + ec.message());
    }
  }
  return {};
}

} // namespace mirel::services::updater
