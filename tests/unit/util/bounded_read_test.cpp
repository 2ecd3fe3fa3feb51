// Hostile local paths given to every reader of page-given paths: the three
// replay commands and fs|read_file. Each answers its error at once (a FIFO
// without a writer would block for ever, /dev/zero never ends) and the
// process does not keep what it read.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/commands.hpp"
#include "services/fs/fs_service.hpp"
#include "services/store/store_file.hpp"
#include "support/temp_folder.hpp"
#include "util/atomic_file.hpp"
#include "util/read_file.hpp"

namespace mirel::util {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Resident memory of this process in KiB, after the allocator has handed its
// free pages back. The reads run on pool threads: glibc grows its mmap and
// trim thresholds after the first large buffer is freed, and a thread arena's
// top chunk below the trim threshold (then 64 MiB) is never given back, not
// even by malloc_trim. Fixed thresholds keep every large buffer an mmap of
// its own, so what stays resident is what the code kept.
long rss_kib() {
  static const bool fixed = [] {
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
    return true;
  }();
  (void)fixed;
  ::malloc_trim(0);
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The call's error text; a call that does not end within the guard fails the
// test instead of hanging it (the future's thread is left blocked then). The
// guard is generous: /proc/self/pagemap is read up to the limit, which takes
// a loaded machine well over 20 s.
std::string error_of(const std::function<std::string()>& call) {
  auto task = std::make_shared<std::packaged_task<std::string()>>(call);
  auto done = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) return "<blocked>";
  return done.get();
}

struct Reader {
  const char* name;
  std::function<std::string(const std::string&)> error;
  // The prefix the reader puts before an OS text of a failed read.
  std::function<std::string(const std::string&)> read_failure_prefix;
};

services::fs::FsService& fs_service() {
  static services::fs::FsService s(
      [](std::string_view, const fs::path&, acl::FsAccess) -> Status { return {}; });
  return s;
}

std::vector<Reader> readers() {
  auto none = [](const std::string&) { return std::string(); };
  return {
      {"validate_replay", [](const std::string& p) { return commands::validate_replay(p).error(); },
       none},
      {"summarize_replay",
       [](const std::string& p) { return commands::summarize_replay(p).error(); }, none},
      {"read_replay_settings",
       [](const std::string& p) { return commands::read_replay_settings(p).error(); }, none},
      {"fs|read_file",
       [](const std::string& p) {
         auto r = fs_service().handle("read_file", Json{{"path", p}});
         return r.ok() ? std::string("<read>") : r.error();
       },
       [](const std::string& p) { return "failed to read file at path: " + p + " with error: "; }},
  };
}

class BoundedRead : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    const int fd = ::open(sparse_.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSparseSize), 0); // no blocks written
    ::close(fd);
  }
  static constexpr off_t kSparseSize = 257 << 20;
  testing::TempFolder dir_;
  const std::string fifo_ = (dir_ / "game.flyr").string();
  const std::string sparse_ = (dir_ / "big.supr").string();
};

TEST_F(BoundedRead, SpecialFilesAndOversizedFilesAreRefusedAtOnce) {
  const std::string folder = dir_.path().string();
  struct Case {
    std::string path;
    std::string expected; // the whole text, or the prefix when `prefix_only`
    bool prefix_only = false;
    bool os_read_failure = false; // the reader's read-failure prefix goes before it
  };
  const std::vector<Case> cases = {
      {fifo_, "not a regular file: " + fifo_},
      {"/dev/zero", "not a regular file: /dev/zero"},
      // Reports size 0 and would give gigabytes: stopped once past the limit.
      {"/proc/self/pagemap", "file too large: /proc/self/pagemap (", true},
      {folder, "Is a directory (os error 21)", false, true},
      {sparse_, "file too large: " + sparse_ + " (269484032 bytes)"},
  };
  const long before = rss_kib();
  for (const auto& reader : readers()) {
    for (const auto& c : cases) {
      const std::string got = error_of([&] { return reader.error(c.path); });
      const std::string want =
          (c.os_read_failure ? reader.read_failure_prefix(c.path) : "") + c.expected;
      if (c.prefix_only)
        EXPECT_EQ(got.rfind(want, 0), 0u) << reader.name << " " << c.path << ": " << got;
      else
        EXPECT_EQ(got, want) << reader.name << " " << c.path;
      // Nothing of what was read stays (pagemap is read to the limit).
      EXPECT_LT(rss_kib() - before, 64 * 1024) << reader.name << " " << c.path;
    }
  }
}

TEST_F(BoundedRead, TheLimitHoldsWhileReadingAndAFileOfTheLimitIsRead) {
  const fs::path f = dir_ / "grown.bin";
  testing::write_file(f, std::string(100, 'x'));
  EXPECT_EQ(read_file_checked(f, 100).bytes, std::string(100, 'x'));
  auto over = read_file_checked(f, 99);
  ASSERT_TRUE(over.failure);
  EXPECT_EQ(over.failure->kind, ReadFailure::Kind::TooLarge);
  EXPECT_EQ(over.failure->text, "file too large: " + f.string() + " (100 bytes)");
  // A file that reports 0 bytes and holds more (as /proc files do).
  auto status = read_file_checked("/proc/self/status", 64);
  ASSERT_TRUE(status.failure);
  EXPECT_EQ(status.failure->text.rfind("file too large: /proc/self/status (", 0), 0u);
  EXPECT_NE(read_file_checked("/proc/self/status").bytes.find("VmRSS:"), std::string::npos);
}

// The store file's load and the restore of a shipped copy read through the
// same reader: neither blocks on a FIFO nor takes a folder for an empty file.
TEST_F(BoundedRead, StoreLoadAndDefaultRestoreRefuseSpecialFiles) {
  services::store::StoreFile on_fifo(fifo_);
  EXPECT_EQ(error_of([&] { return on_fifo.load().error(); }),
            "failed to read store file " + fifo_ + ": not a regular file: " + fifo_);
  const fs::path folder = dir_ / "settings.json";
  fs::create_directories(folder);
  services::store::StoreFile on_folder(folder);
  EXPECT_EQ(on_folder.load().error(),
            "failed to read store file " + folder.string() + ": Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(folder)); // not moved aside as a damaged file

  const fs::path target = dir_ / "emu.cfg";
  EXPECT_EQ(error_of([&] { return copy_file_atomic(fifo_, target).error(); }),
            fifo_ + ": not a regular file: " + fifo_);
  EXPECT_FALSE(fs::exists(target));
}

} // namespace
} // namespace mirel::util
