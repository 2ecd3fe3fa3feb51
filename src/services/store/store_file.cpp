#include "services/store/store_file.hpp"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "util/atomic_file.hpp"
#include "util/log.hpp"
#include "util/read_file.hpp"

namespace mirel::services::store {
namespace fs = std::filesystem;

Status StoreFile::load() {
  std::error_code ec;
  if (!fs::exists(path_, ec)) {
    data_ = Json::object();
    dirty_ = false;
    return {};
  }
  // A folder, FIFO or device in the file's place, or a file over the
  // reader's limit, is an error: it must neither block nor be moved aside.
  auto bytes = util::read_file_bytes(path_);
  if (!bytes) return err("failed to read store file " + path_.string() + ": " + bytes.error());
  Json parsed = Json::parse(*bytes, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    // Never overwrite a damaged file silently: keep it for the user and start empty.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    fs::path aside = path_;
    aside += ".corrupt-" + std::to_string(ms);
    fs::rename(path_, aside, ec);
    log::warn("store file " + path_.string() + " could not be parsed; moved aside to " +
              aside.string() + (ec ? " (failed: " + ec.message() + ")" : ""));
    data_ = Json::object();
    dirty_ = false;
    return {};
  }
  data_ = std::move(parsed);
  dirty_ = false;
  return {};
}

Status StoreFile::save() {
  // The data folder (or a sub-folder of the name) may not exist yet at the first save.
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (ec) return err("failed to create " + path_.parent_path().string() + ": " + ec.message());
  auto st = util::write_file_atomic(path_, data_.dump(2));
  if (st.ok()) dirty_ = false;
  return st;
}

void StoreFile::set(const std::string& key, Json value) {
  data_[key] = std::move(value);
  dirty_ = true;
}

std::optional<Json> StoreFile::get(const std::string& key) const {
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

bool StoreFile::erase(const std::string& key) {
  bool removed = data_.erase(key) > 0;
  if (removed) dirty_ = true;
  return removed;
}

void StoreFile::clear() {
  if (!data_.empty()) dirty_ = true;
  data_ = Json::object();
}

} // namespace mirel::services::store
