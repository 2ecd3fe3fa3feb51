#include "roms/dir_listing.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "util/blake3_file.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;

// One buffer per hashing thread, reused for every file that thread takes.
// Each read is a copy out of the page cache that the hasher cannot overlap;
// 256 KiB reads (still inside a core's L2 cache) pay the system call a
// quarter as often as 64 KiB ones, and 8 KiB reads ran at about 0.6x of b3sum.
// Reads of 192 KiB to 768 KiB ran alike; mapping the file instead ran at a
// fifth of the speed in a virtual machine, where setting up page tables is
// dear.
constexpr size_t kReadBuffer = 256 * 1024;

// The buffer starts on a page boundary, as the page-cache pages the kernel
// copies from do. operator new promises only 16 bytes (glibc puts the first
// block this large 16 bytes past a page boundary), and a read-and-hash loop
// into such a block ran about 5% slower than into an aligned one.
class ReadBuffer {
public:
  static constexpr size_t kAlign = 4096;

  ReadBuffer() : raw_(new (std::nothrow) std::uint8_t[kReadBuffer + kAlign]) {}
  bool allocated() const { return raw_ != nullptr; }
  std::span<std::uint8_t> bytes() {
    const auto address = reinterpret_cast<std::uintptr_t>(raw_.get());
    return {raw_.get() + (kAlign - address % kAlign) % kAlign, kReadBuffer};
  }

private:
  std::unique_ptr<std::uint8_t[]> raw_;
};

bool ends_with_separator(const std::string& p) {
  if (p.empty()) return false;
#ifdef _WIN32
  return p.back() == '\\' || p.back() == '/';
#else
  return p.back() == '/';
#endif
}

std::string join(const std::string& dir, const std::string& name) {
  if (ends_with_separator(dir)) return dir + name;
  return dir + static_cast<char>(fs::path::preferred_separator) + name;
}

struct KeptFile {
  std::string full;
  std::string shown; // the path as the listing writes it
};

// The regular files of the folder in listing order, or nullopt when the
// folder cannot be listed.
std::optional<std::vector<KeptFile>> kept_files(const std::string& dir_path) {
  std::error_code ec;
  fs::directory_iterator it(fs::path(dir_path), ec);
  if (ec) return std::nullopt;
  std::vector<KeptFile> kept;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string full = join(dir_path, it->path().filename().string());
    std::error_code sec;
    const fs::file_status st = fs::status(full, sec);
    // Only regular files are opened: a FIFO would block the dispatch for ever.
    if (sec || !fs::is_regular_file(st)) continue;
    std::string shown = util::lossy_utf8(full);
    kept.push_back({std::move(full), std::move(shown)});
  }
  return kept;
}

// The files of one listing and their digests, shared by the calling thread
// and the pool jobs. A job that starts after the listing has returned finds
// no file left and only drops its reference.
class HashRun {
public:
  explicit HashRun(const std::vector<KeptFile>& files) : hashes_(files.size()) {
    paths_.reserve(files.size());
    for (const KeptFile& f : files)
      paths_.push_back(f.full);
  }

  // Takes the next file nobody holds and hashes it through `buffer`; false
  // when every file is taken. A taken file always counts as done, even when
  // hashing it threw.
  bool hash_next(std::span<std::uint8_t> buffer) {
    const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= paths_.size()) return false;
    util::FileHash hash;
    std::exception_ptr thrown;
    try {
      hash = util::blake3_file(paths_[i], buffer);
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    hashes_[i] = std::move(hash);
    if (thrown && !error_) error_ = thrown;
    if (++done_ == paths_.size()) all_done_.notify_all();
    return true;
  }

  // Runs on a pool thread: no exception may leave it.
  void help() {
    ReadBuffer buffer;
    if (!buffer.allocated()) return; // the calling thread takes this job's share
    while (hash_next(buffer.bytes())) {
    }
  }

  // The digests in listing order, once every file is done; rethrows what
  // hashing a file threw.
  std::vector<util::FileHash> wait() {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [&] { return done_ == paths_.size(); });
    if (error_) std::rethrow_exception(error_);
    return std::move(hashes_);
  }

private:
  std::vector<std::string> paths_;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable all_done_;
  std::vector<util::FileHash> hashes_; // guarded by mutex_
  size_t done_ = 0;                    // guarded by mutex_
  std::exception_ptr error_;           // guarded by mutex_
};

// The entry's hash text, or nullopt when it is to be left out.
std::optional<std::string> hash_text(const util::FileHash& h, const std::string& shown) {
  using O = util::FileHash::Outcome;
  switch (h.outcome) {
  case O::Hashed: return h.hex;
  case O::NotRegular: return std::nullopt;
  case O::OpenFailed: log::warn("failed to open file for hashing " + shown + ": " + h.error); break;
  case O::ReadFailed: log::warn("failed to read file for hashing " + shown + ": " + h.error); break;
  }
  return std::string();
}

std::string listing(const std::string& dir_path, asio::thread_pool* pool, unsigned threads) {
  const auto kept = kept_files(dir_path);
  if (!kept) return "";
  ReadBuffer buffer;
  if (!buffer.allocated()) throw std::bad_alloc();
  auto run = std::make_shared<HashRun>(*kept);
  const size_t hashing = std::min<size_t>(std::max(threads, 1u), kept->size());
  const size_t helpers = pool && hashing > 1 ? hashing - 1 : 0;
  for (size_t j = 0; j < helpers; ++j)
    asio::post(*pool, [run] { run->help(); });
  while (run->hash_next(buffer.bytes())) {
  }
  const std::vector<util::FileHash> hashes = run->wait();
  auto files = nlohmann::ordered_json::array();
  for (size_t i = 0; i < kept->size(); ++i) {
    const std::string& shown = (*kept)[i].shown;
    if (auto hash = hash_text(hashes[i], shown))
      files.push_back({{"hash", *hash}, {"path", shown}});
  }
  return nlohmann::ordered_json{{"files", std::move(files)}}.dump();
}

} // namespace

std::string list_dir_files(const std::string& dir_path, asio::thread_pool& pool, unsigned threads) {
  return listing(dir_path, &pool, threads);
}

std::string list_dir_files(const std::string& dir_path) { return listing(dir_path, nullptr, 1); }

bool dir_has_files(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::error_code sec;
    if (fs::is_regular_file(fs::status(it->path(), sec))) return true;
  }
  return false;
}

} // namespace mirel::roms
