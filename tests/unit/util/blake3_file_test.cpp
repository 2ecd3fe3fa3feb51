/*
 * Checks BLAKE3 hashes of strings and files, and that each way a file can fail has its own
 * outcome.
 */
#include "util/blake3_file.hpp"

#include <array>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel::util {
namespace {

namespace fs = std::filesystem;

TEST(Blake3, KnownVectors) {
  EXPECT_EQ(blake3_hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(blake3_hex("abc"), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(Blake3, FileOutcomes) {
  // The process id keeps test runs at the same time apart, and remove_all clears what an earlier
  // process with that id left.
  const fs::path dir = fs::temp_directory_path() / ("mirel-b3-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::array<std::uint8_t, 8192> buf{};
  { std::ofstream(dir / "abc", std::ios::binary) << "abc"; }
  auto h = blake3_file(dir / "abc", buf);
  EXPECT_EQ(h.outcome, FileHash::Outcome::Hashed);
  EXPECT_EQ(h.hex, blake3_hex("abc"));

  EXPECT_EQ(blake3_file(dir / "missing", buf).outcome, FileHash::Outcome::OpenFailed);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Nothing opens this FIFO for writing, so a plain blocking open would hang here.
  EXPECT_EQ(blake3_file(dir / "fifo", buf).outcome, FileHash::Outcome::NotRegular);
  // /proc/self/mem opens and then fails at offset 0 (nothing is mapped there).
  auto mem = blake3_file("/proc/self/mem", buf);
  EXPECT_EQ(mem.outcome, FileHash::Outcome::ReadFailed);
  EXPECT_FALSE(mem.error.empty());
  // A failed read gives no hash, not even one of the bytes read so far.
  EXPECT_TRUE(mem.hex.empty());
  fs::remove_all(dir);
}

} // namespace
} // namespace mirel::util
