#include "services/fs/fs_service.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "services/args.hpp"
#include "util/atomic_file.hpp"
#include "util/base64.hpp"
#include "util/os_error.hpp"
#include "util/read_file.hpp"
#include "util/unicode.hpp"

namespace mirel::services::fs {
namespace stdfs = std::filesystem;
using acl::FsAccess;

namespace {

// The file's bytes through the one bounded reader. A FIFO, device or socket
// and a file over the limit answer the reader's own text; the OS failures
// keep the fs service's "failed to ... file at path" form.
Result<std::string> read_all(const stdfs::path& p) {
  util::ReadOutcome r = util::read_file_checked(p);
  if (!r.failure) return std::move(r.bytes);
  using Kind = util::ReadFailure::Kind;
  switch (r.failure->kind) {
  case Kind::Open:
    return err("failed to open file at path: " + p.string() + " with error: " + r.failure->text);
  case Kind::Read:
    return err("failed to read file at path: " + p.string() + " with error: " + r.failure->text);
  case Kind::NotRegular:
  case Kind::TooLarge: break;
  }
  return err(std::move(r.failure->text));
}

// Milliseconds since the epoch, as the page's Date expects.
int64_t ms_of(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

Json stat_json(const struct stat& st, bool is_link) {
  return Json{{"isFile", S_ISREG(st.st_mode) != 0},
              {"isDirectory", S_ISDIR(st.st_mode) != 0},
              {"isSymlink", is_link},
              {"size", static_cast<uint64_t>(st.st_size)},
              {"mtime", ms_of(st.st_mtim)},
              {"atime", ms_of(st.st_atim)},
              {"birthtime", nullptr},
              {"readonly", (st.st_mode & 0222) == 0},
              {"mode", st.st_mode & 07777}};
}

bool is_read(std::string_view c) { return c == "read_file" || c == "read_text_file"; }

// The answer of a read command for a path that passed the check. Touches no
// member: runs on the blocking pool.
Result<Json> read_answer(std::string_view c, const stdfs::path& p) {
  auto bytes = read_all(p);
  if (!bytes.ok()) return err(bytes.error());
  return c == "read_file" ? Json(util::base64_encode(*bytes)) : Json(util::lossy_utf8(*bytes));
}

} // namespace

Result<stdfs::path> FsService::checked_path(std::string_view c, const Json& args, FsAccess access) {
  stdfs::path p(arg<std::string>(args, c, "path"));
  if (auto st = check_("plugin:fs|" + std::string(c), p, access); !st.ok()) return err(st.error());
  return p;
}

void FsService::call(std::string_view c, const Json& args, const CallContext& ctx,
                     bridge::ResponderPtr responder) {
  if (!is_read(c) || !offload_) return SyncPageService::call(c, args, ctx, std::move(responder));
  // The check on the main thread; the read (a file may be large, or on a slow
  // disk) off it, answered through the responder like every later answer.
  Result<stdfs::path> p = err("");
  try {
    p = checked_path(c, args, FsAccess::Read);
  } catch (const ArgError& e) {
    p = err(e.what());
  }
  if (!p.ok()) return responder->reject(p.error());
  offload_([c = std::string(c), path = std::move(*p), responder = std::move(responder)] {
    auto r = read_answer(c, path);
    if (r.ok())
      responder->resolve(r->dump());
    else
      responder->reject(r.error());
  });
}

Result<Json> FsService::handle(std::string_view c, const Json& args) {
  const std::string key = "plugin:fs|" + std::string(c);
  try {
    auto path_arg = [&](FsAccess access) { return checked_path(c, args, access); };
    if (is_read(c)) {
      auto p = path_arg(FsAccess::Read);
      if (!p.ok()) return err(p.error());
      return read_answer(c, *p);
    }
    if (c == "write_file") {
      auto p = path_arg(FsAccess::Write);
      if (!p.ok()) return err(p.error());
      auto bytes = util::base64_decode(arg<std::string>(args, c, "data"));
      if (!bytes) return err("invalid args `data` for command `write_file`: not Base64 text");
      // The folder must exist: creating folders is not the page's to do.
      std::error_code ec;
      if (!stdfs::is_directory(p->parent_path(), ec))
        return err("failed to open file at path: " + p->string() +
                   " with error: " + util::errno_text(ENOENT));
      if (auto st = util::write_file_atomic(*p, *bytes); !st.ok()) return err(st.error());
      return Json(nullptr);
    }
    if (c == "remove") {
      auto p = path_arg(FsAccess::Write);
      if (!p.ok()) return err(p.error());
      if (auto rec = opt_arg<bool>(args, c, "recursive"); rec && *rec)
        return err("forbidden path: " + p->string());
      std::error_code ec;
      // A single file, or an empty folder; never a tree.
      if (!stdfs::remove(*p, ec) || ec)
        return err("failed to remove path: " + p->string() +
                   " with error: " + util::errno_text(ec ? ec.value() : ENOENT));
      return Json(nullptr);
    }
    if (c == "exists") {
      auto p = path_arg(FsAccess::Read);
      if (!p.ok()) return err(p.error());
      struct stat st {};
      return Json(::lstat(p->c_str(), &st) == 0);
    }
    if (c == "stat" || c == "lstat") {
      auto p = path_arg(FsAccess::Read);
      if (!p.ok()) return err(p.error());
      struct stat st {};
      int rc = c == "stat" ? ::stat(p->c_str(), &st) : ::lstat(p->c_str(), &st);
      if (rc != 0)
        return err("failed to get metadata of path: " + p->string() +
                   " with error: " + util::errno_text(errno));
      return stat_json(st, S_ISLNK(st.st_mode));
    }
    if (c == "read_dir") {
      auto p = path_arg(FsAccess::Read);
      if (!p.ok()) return err(p.error());
      std::error_code ec;
      Json out = Json::array();
      for (stdfs::directory_iterator it(*p, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        out.push_back(Json{{"name", util::lossy_utf8(it->path().filename().string())},
                           {"isDirectory", it->is_directory(e2)},
                           {"isFile", it->is_regular_file(e2)},
                           {"isSymlink", it->is_symlink(e2)}});
      }
      if (ec)
        return err("failed to read directory at path: " + p->string() +
                   " with error: " + util::errno_text(ec.value()));
      return out;
    }
    if (c == "mkdir") {
      // Folder creation is not offered to the page (the page asks the backend's ensure_directory).
      return err("forbidden path: " + arg<std::string>(args, c, "path"));
    }
    return err(acl::unsupported_command_text(key));
  } catch (const ArgError& e) {
    return err(e.what());
  }
}

} // namespace mirel::services::fs
