/*
 * Answers the page's path questions, mostly by working on the text alone: normalizing does not
 * look at the disk, so symbolic links are not followed and the path need not exist. Only
 * resolve_directory, with the configured folders, and resolve, with the working directory, bring
 * in outside state. Results go out with forward slashes.
 */
#include "services/path/path_service.hpp"

#include "acl/authority.hpp"
#include "services/args.hpp"

namespace mirel::services::path {
namespace fs = std::filesystem;

namespace {

// Normal form without a trailing separator (except for the root itself).
std::string normal(const fs::path& p) {
  // lexically_normal keeps a final slash, so a/b/../c/ becomes a/c/ and the loop makes it a/c. An
  // empty path gives a single dot.
  std::string s = p.lexically_normal().generic_string();
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  return s.empty() ? "." : s;
}

} // namespace

Result<Json> PathService::handle(std::string_view c, const Json& args) {
  try {
    if (c == "resolve_directory") {
      const auto dir = arg<std::string>(args, c, "directory");
      const std::pair<const char*, const fs::path*> table[] = {
          {"resource", &paths_.resource},  {"appConfig", &paths_.app_config},
          {"appData", &paths_.app_data},   {"appLocalData", &paths_.app_local_data},
          {"appCache", &paths_.app_cache}, {"appLog", &paths_.app_log},
          {"home", &paths_.home}};
      for (const auto& [name, base] : table) {
        if (dir != name) continue;
        if (base == &paths_.resource && paths_.resource.empty()) return err(paths_.resource_error);
        auto rel = opt_arg<std::string>(args, c, "path").value_or("");
        fs::path rp(rel);
        // The / operator drops the base when its right side is absolute: /data / /etc is /etc.
        if (rp.is_absolute()) return err("path must be relative to the folder: " + rel);
        return Json(normal(rel.empty() ? *base : *base / rp));
      }
      return err("unknown folder: " + dir);
    }
    if (c == "join") {
      fs::path out;
      // An absolute part discards those before it: a, /b, c gives /b/c.
      for (const auto& part : arg<std::vector<std::string>>(args, c, "paths"))
        out /= part;
      return Json(normal(out));
    }
    if (c == "resolve") {
      fs::path out = fs::current_path();
      for (const auto& part : arg<std::vector<std::string>>(args, c, "paths"))
        out /= part;
      return Json(normal(out));
    }
    const fs::path p(arg<std::string>(args, c, "path"));
    if (c == "normalize") return Json(normal(p));
    if (c == "is_absolute") return Json(p.is_absolute());
    // Without the trimming, a/b/ would have an empty filename and a/b as its parent.
    fs::path trimmed(normal(p));
    if (c == "dirname") {
      // The root is refused here; a lone name such as a has the parent dot, and /a/b/ gives /a.
      if (!trimmed.has_relative_path()) return err("path has no parent: " + p.string());
      auto parent = trimmed.parent_path();
      return Json(parent.empty() ? std::string(".") : parent.generic_string());
    }
    if (c == "basename") {
      std::string name = trimmed.filename().generic_string();
      if (name.empty() || name == "." || name == "/")
        return err("path has no last segment: " + p.string());
      // The name must be longer than ext, so it never becomes empty: a.txt without .txt is a, but
      // .txt stays .txt.
      if (auto ext = opt_arg<std::string>(args, c, "ext");
          ext && !ext->empty() && name.size() > ext->size() &&
          name.compare(name.size() - ext->size(), ext->size(), *ext) == 0)
        name.resize(name.size() - ext->size());
      return Json(name);
    }
    if (c == "extname") {
      // Only the last suffix counts, and its dot is dropped: a.tar.gz gives gz. A leading dot
      // alone, as in .bashrc, is no extension and ends in the error.
      auto ext = trimmed.extension().generic_string();
      if (ext.empty()) return err("path has no extension: " + p.string());
      return Json(ext.substr(1));
    }
    return err(acl::unsupported_command_text("plugin:path|" + std::string(c)));
  } catch (const ArgError& e) {
    return err(e.what());
  }
}

} // namespace mirel::services::path
