#pragma once
// The `store` page service: key-value store files by relative name inside the
// application's data folder. Runs on the main thread only (calls and timers).
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "services/service.hpp"
#include "services/store/store_file.hpp"

namespace mirel::services::store {

// Runs `fn` once after `delay` on the main thread.
using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;

// A file name given by the page -> the file's path, or an error text.
using PathResolver = std::function<Result<std::filesystem::path>(std::string_view name)>;

inline constexpr std::chrono::milliseconds kAutoSaveDelay{100};

class StoreService : public SyncPageService {
public:
  StoreService(PathResolver resolve, Scheduler schedule);
  std::string_view name_space() const override { return "store"; }
  // Saves every store with unsaved changes.
  void shutdown() override;

  Result<Json> handle(std::string_view command, const Json& args) override;

private:
  struct Open {
    std::unique_ptr<StoreFile> file;
    bool auto_save = true;
    std::chrono::milliseconds delay = kAutoSaveDelay;
    uint64_t generation = 0; // bumped by each change; a timer saves only its own generation
  };

  Result<Json> load(const Json& args);
  // The id of the open store kept in `path`, if one is.
  std::optional<int64_t> open_rid(const std::filesystem::path& path) const;
  void changed(int64_t rid, Open& s);

  PathResolver resolve_;
  Scheduler schedule_;
  std::map<int64_t, Open> stores_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int64_t next_rid_ = 1;
};

// The production scheduler: a GLib timeout on the main context.
Scheduler main_loop_scheduler();

} // namespace mirel::services::store
