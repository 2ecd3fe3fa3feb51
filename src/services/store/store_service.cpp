/*
 * Serves the page's store commands by mapping numeric ids to open StoreFile objects. `load` opens
 * a file and gives out its id, `get_store` finds the id of an open one, and the other commands
 * need that id. Edits go through `changed`, which schedules a delayed save, and `shutdown` writes
 * what is still dirty. Nothing is locked, so calls and timers must share one thread.
 */
#include "services/store/store_service.hpp"

#include <glib.h>

#include "acl/authority.hpp"
#include "services/args.hpp"
#include "util/log.hpp"

namespace mirel::services::store {

StoreService::StoreService(PathResolver resolve, Scheduler schedule)
    : resolve_(std::move(resolve)), schedule_(std::move(schedule)) {}

Result<Json> StoreService::handle(std::string_view c, const Json& args) {
  try {
    if (c == "load") return load(args);
    if (c == "get_store") {
      auto path = resolve_(arg<std::string>(args, c, "path"));
      if (!path.ok()) return err(path.error());
      if (auto rid = open_rid(*path)) return Json(*rid);
      return Json(nullptr);
    }
    int64_t rid = arg<int64_t>(args, c, "rid");
    auto it = stores_.find(rid);
    if (it == stores_.end()) return err("store " + std::to_string(rid) + " is not open");
    Open* s = &it->second;
    StoreFile& f = *s->file;
    if (c == "set") {
      // A missing `value` is stored as null, and `has` then answers true for the key.
      f.set(arg<std::string>(args, c, "key"), args.contains("value") ? args["value"] : Json());
      changed(rid, *s);
      return Json(nullptr);
    }
    if (c == "get") {
      auto v = f.get(arg<std::string>(args, c, "key"));
      // The flag tells a stored null, [null,true], from a missing key, [null,false].
      return Json::array({v ? *v : Json(nullptr), v.has_value()});
    }
    if (c == "has") return Json(f.has(arg<std::string>(args, c, "key")));
    if (c == "delete") {
      bool removed = f.erase(arg<std::string>(args, c, "key"));
      if (removed) changed(rid, *s);
      return Json(removed);
    }
    if (c == "clear" || c == "reset") {
      // Clearing an empty store does not mark it dirty, so the timer may find nothing to write.
      f.clear();
      changed(rid, *s);
      return Json(nullptr);
    }
    if (c == "keys" || c == "values" || c == "entries") {
      Json out = Json::array();
      for (auto& [k, v] : f.entries().items()) {
        if (c == "keys")
          out.push_back(k);
        else if (c == "values")
          out.push_back(v);
        else
          out.push_back(Json::array({k, v}));
      }
      return out;
    }
    if (c == "length") return Json(f.entries().size());
    if (c == "reload") {
      // Replaces the data in memory, so unsaved changes are lost, and a pending timer then finds
      // the store clean. If the read fails, the data stays as it was.
      auto st = f.load();
      if (!st.ok()) return err(st.error());
      return Json(nullptr);
    }
    if (c == "save") {
      auto st = f.save();
      if (!st.ok()) return err(st.error());
      return Json(nullptr);
    }
    return err(acl::unsupported_command_text("plugin:store|" + std::string(c)));
  } catch (const ArgError& e) {
    return err(e.what());
  }
}

Result<Json> StoreService::load(const Json& args) {
  auto name = arg<std::string>(args, "load", "path");
  auto path = resolve_(name);
  if (!path.ok()) return err(path.error());
  // Two StoreFile objects on one path would overwrite each other's saves, so an open path gives
  // its existing id. The `autoSave` of such a later call has no effect.
  if (auto rid = open_rid(*path)) return Json(*rid);
  Open s;
  s.file = std::make_unique<StoreFile>(*path);
  // `autoSave`: true/absent = the default delay, false = off, a number = that delay in ms.
  if (const Json* a = find_arg(args, "autoSave")) {
    // A negative number counts as 0 ms, which still goes through the scheduler. A fraction or a
    // string keeps the default.
    if (a->is_boolean())
      s.auto_save = a->get<bool>();
    else if (a->is_number_unsigned() || a->is_number_integer())
      s.delay = std::chrono::milliseconds(std::max<int64_t>(0, a->get<int64_t>()));
  }
  if (auto st = s.file->load(); !st.ok()) return err(st.error());
  int64_t rid = next_rid_++;
  stores_.emplace(rid, std::move(s));
  return Json(rid);
}

// Compares paths by their text without asking the file system, so it relies on `resolve_` giving
// one spelling per file.
std::optional<int64_t> StoreService::open_rid(const std::filesystem::path& path) const {
  for (const auto& [rid, s] : stores_)
    if (s.file->path() == path) return rid;
  return std::nullopt;
}

// With a 100 ms delay, changes at 0, 40 and 80 ms set timers for 100, 140 and 180 ms. The first
// two find generation 3 instead of their own 1 and 2 and give up; the third writes the file.
void StoreService::changed(int64_t rid, Open& s) {
  if (!s.auto_save) return;
  uint64_t gen = ++s.generation;
  std::weak_ptr<bool> alive = alive_;
  // Debounce: only the timer of the latest change writes the file.
  schedule_(s.delay, [this, alive, rid, gen] {
    // `alive_` is released with the service, so a timer that fires later stops here before it
    // touches `this`.
    if (alive.expired()) return;
    auto it = stores_.find(rid);
    if (it == stores_.end() || it->second.generation != gen || !it->second.file->dirty()) return;
    // A failed save leaves the store dirty, so the next change or `shutdown` tries again.
    if (auto st = it->second.file->save(); !st.ok())
      log::warn("failed to save store " + it->second.file->path().string() + ": " + st.error());
  });
}

void StoreService::shutdown() {
  for (auto& [rid, s] : stores_) {
    // Stores with auto save off are written here too. One failed save is logged and does not keep
    // the others from being saved.
    if (!s.file->dirty()) continue;
    if (auto st = s.file->save(); !st.ok())
      log::warn("failed to save store " + s.file->path().string() + ": " + st.error());
  }
}

Scheduler main_loop_scheduler() {
  return [](std::chrono::milliseconds delay, std::function<void()> fn) {
    // GLib carries only a pointer, so the function moves to the heap. The destroy callback frees
    // it once the source is removed, whether or not it has fired.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  };
}

} // namespace mirel::services::store
