#pragma once
// One key-value store file: an ordered JSON object kept in memory and written
// back atomically. Not thread-safe: the store service uses it on the main thread.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mirel::services::store {

using Json = nlohmann::ordered_json;

class StoreFile {
public:
  explicit StoreFile(std::filesystem::path path) : path_(std::move(path)) {}

  // Reads the file. A missing file is an empty store; a file that cannot be
  // parsed is moved aside to `<name>.corrupt-<unix ms>` with a Warn line and the
  // store starts empty. Fails only when the file exists and cannot be read.
  Status load();
  // Writes the whole store: temporary file in the same folder, then rename.
  Status save();

  const std::filesystem::path& path() const { return path_; }
  const Json& entries() const { return data_; }
  bool dirty() const { return dirty_; }

  void set(const std::string& key, Json value);
  std::optional<Json> get(const std::string& key) const;
  bool has(const std::string& key) const { return data_.contains(key); }
  bool erase(const std::string& key);
  void clear();

private:
  std::filesystem::path path_;
  Json data_ = Json::object();
  bool dirty_ = false;
};

} // namespace mirel::services::store
