/*
 * Checks the JSON listing of a folder's files with their BLAKE3 hashes, done serially or spread
 * over a thread pool. Fixtures are written to a scratch folder, listed, and parsed by entries()
 * into a map from path to hash; the hashes are compared with b3sum or with the in-memory hash. The
 * threaded form must give the same text and the same warnings in the same order as the serial one.
 * Log lines are gathered by a Capture that must exist before the listing runs.
 */
#include "roms/dir_listing.hpp"

#include <cstdio>
#include <future>
#include <map>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "support/temp_folder.hpp"
#include "util/blake3_file.hpp"
#include "util/log.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// The digest of empty input, expected for files of zero length.
constexpr const char* kEmpty = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";

// path -> hash of a listing.
std::map<std::string, std::string> entries(const std::string& json_text) {
  // A map drops the listing's order and merges equal paths, so order is checked on the text
  // itself.
  std::map<std::string, std::string> out;
  const auto doc = nlohmann::json::parse(json_text);
  for (const auto& f : doc.at("files"))
    out[f.at("path").get<std::string>()] = f.at("hash").get<std::string>();
  return out;
}

std::string b3sum(const fs::path& file) {
  // The single quotes cover spaces, but a path that itself holds a quote would break the command.
  std::string cmd = "b3sum --num-threads 1 --no-names '" + file.string() + "'";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  // The 127 usable bytes hold the 64 hex digits and the newline, which is trimmed below.
  char buf[128] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  ::pclose(p);
  std::string out(buf, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // i * 131 alone repeats every 256 bytes; adding i / 251 shifts it, so byte 0 is 0 and byte 256
  // is 1. Blocks read twice or in the wrong order therefore change the digest.
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

TEST(DirListing, ExactJsonAndEmptyInput) {
  testing::TempFolder t;
  write_file(t / "a.bin", "");
  fs::create_directories(t / "sub" / "deep");
  write_file(t / "sub" / "inner.bin", "x");
  // Compared as text to pin member order and spacing. The file in `sub` is absent, since the
  // listing covers one level.
  EXPECT_EQ(list_dir_files(t.path().string()), std::string(R"({"files":[{"hash":")") + kEmpty +
                                                   R"(","path":")" + (t / "a.bin").string() +
                                                   R"("}]})");
}

TEST(DirListing, UnlistableAnswersEmptyText) {
  testing::TempFolder t;
  write_file(t / "file", "x");
  // An empty text means the folder could not be listed; a folder without files gives an empty list
  // instead.
  EXPECT_EQ(list_dir_files((t / "file").string()), "");
  EXPECT_EQ(list_dir_files((t / "missing").string()), "");
  fs::create_directories(t / "only-folders" / "x");
  EXPECT_EQ(list_dir_files((t / "only-folders").string()), R"({"files":[]})");
}

TEST(DirListing, MatchesB3sumAcrossBufferEdges) {
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum not installed";
  testing::TempFolder t;
  // Around the former 8 KiB reads and the 64 KiB reads of today.
  for (size_t n : {size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{65535},
                   size_t{65536}, size_t{65537}, size_t{1} << 20})
    write_file(t / ("f" + std::to_string(n)), pattern(n));
  write_file(t / "twin", pattern(8193));
  // A trailing separator is not doubled.
  const auto got = entries(list_dir_files(t.path().string() + "/"));
  // Eight sizes and the twin.
  ASSERT_EQ(got.size(), 9u);
  for (const auto& [path, hash] : got) {
    EXPECT_EQ(path.find("//"), std::string::npos) << path;
    EXPECT_EQ(hash, b3sum(path)) << path;
  }
  EXPECT_EQ(got.at((t / "twin").string()), got.at((t / "f8193").string()));
}

TEST(DirListing, OnlyRegularFilesAndLinksToThem) {
  testing::TempFolder t;
  write_file(t / "rom.bin", "abc");
  fs::create_directories(t / "folder");
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0600), 0); // opening it would block for ever
  fs::create_symlink(t / "rom.bin", t / "link.bin");
  fs::create_symlink(t / "folder", t / "link-folder");
  fs::create_symlink(t / "nowhere", t / "dangling");
  fs::create_symlink(t / "pipe", t / "link-pipe");
  fs::create_symlink("/dev/null", t / "device");
  const auto got = entries(list_dir_files(t.path().string()));
  // Left are the file and the link to it, the link under its own path. The type is judged after
  // following links, so those to a folder, pipe, device or nothing drop out.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.at((t / "link.bin").string()), got.at((t / "rom.bin").string()));
}

TEST(DirListing, UnreadableFileListedWithEmptyHashAndWarn) {
  testing::TempFolder t;
  // Opens, then fails at the first read (nothing is mapped at address 0).
  fs::create_symlink("/proc/self/mem", t / "mem.bin");
  write_file(t / "ok.bin", "");
  log::set_stderr(false);
  log::Capture cap;
  const auto got = entries(list_dir_files(t.path().string()));
  // The failed file stays in the listing with an empty hash, and the file beside it is still
  // hashed.
  EXPECT_EQ(got.at((t / "mem.bin").string()), "");
  EXPECT_EQ(got.at((t / "ok.bin").string()), kEmpty);
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_EQ(lines[0].target, log::kBackendTarget);
  EXPECT_EQ(lines[0].message.rfind(
                "failed to read file for hashing " + (t / "mem.bin").string() + ": ", 0),
            0u);
}

// The listing text and its log lines, in order.
std::pair<std::string, std::vector<std::string>> listed(const auto& list) {
  // The capture starts before the callable runs and is read before it ends, so the lines belong to
  // this one listing.
  log::set_stderr(false);
  log::Capture cap;
  std::string text = list();
  return {std::move(text), cap.messages()};
}

TEST(DirListing, ThreadsKeepOrderDigestsAndWarnLines) {
  testing::TempFolder t;
  std::map<std::string, std::string> contents;
  // Sizes around the 256 KiB reads, unreadable files between them, and
  // entries that are left out.
  const size_t sizes[] = {0, 1, 262143, 262144, 262145, 3 << 19, 7, 100000};
  for (size_t i = 0; i < 24; ++i) {
    const auto path = t / ("rom" + std::to_string(i) + ".bin");
    // The 8 sizes are used three times, growing by i / 8: file 3 has 262144 bytes, file 11 has
    // 262145 and file 19 has 262146. 3 << 19 is exactly six reads of 256 KiB.
    contents[path.string()] = pattern(sizes[i % std::size(sizes)] + i / std::size(sizes));
    write_file(path, contents[path.string()]);
  }
  for (int i = 0; i < 3; ++i)
    fs::create_symlink("/proc/self/mem", t / ("mem" + std::to_string(i) + ".bin"));
  fs::create_symlink(t / "missing", t / "dangling");
  fs::create_directories(t / "folder");

  const auto [serial, serial_warns] = listed([&] { return list_dir_files(t.path().string()); });
  const auto got = entries(serial);
  // 24 files and 3 unreadable links; the dangling link and the folder are left out.
  ASSERT_EQ(got.size(), 27u);
  for (const auto& [path, content] : contents)
    EXPECT_EQ(got.at(path), util::blake3_hex(content)) << path;
  ASSERT_EQ(serial_warns.size(), 3u);

  asio::thread_pool pool(3);
  // Covers a single thread, fewer and more threads than the pool's 3, and 64, which exceeds the
  // number of files.
  for (unsigned threads : {1u, 2u, 4u, 64u}) {
    const auto [text, warns] =
        listed([&] { return list_dir_files(t.path().string(), pool, threads); });
    EXPECT_EQ(text, serial) << threads << " threads";
    EXPECT_EQ(warns, serial_warns) << threads << " threads";
  }

  // Every thread of the pool busy: the calling thread hashes the files itself
  // instead of waiting for jobs queued behind the busy ones.
  asio::thread_pool busy(1);
  std::promise<void> release;
  // Holds the pool's one worker until `release` is set.
  asio::post(busy, [f = release.get_future().share()] { f.wait(); });
  EXPECT_EQ(listed([&] { return list_dir_files(t.path().string(), busy, 8); }).first, serial);
  // Has to come after the listing, to prove it finished without the pool, and before join, which
  // waits for the blocked job.
  release.set_value();
  busy.join();
}

TEST(DirListing, InvalidUtf8NameReplaced) {
  testing::TempFolder t;
  // The byte 0xFF cannot occur in UTF-8, so the listed path carries U+FFFD and no longer names the
  // file on disk.
  write_file(t / "a\xFF.bin", "");
  const auto got = entries(list_dir_files(t.path().string()));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.begin()->first, (t / "a\xEF\xBF\xBD.bin").string());
}

TEST(DirListing, HasFiles) {
  testing::TempFolder t;
  fs::create_directories(t / "d" / "sub");
  write_file(t / "d" / "sub" / "deep.bin", "x");
  // A file one level down does not count, whereas an empty file without extension directly inside
  // does. A missing folder answers false.
  EXPECT_FALSE(dir_has_files(t / "d"));
  write_file(t / "d" / "NOEXT", "");
  EXPECT_TRUE(dir_has_files(t / "d"));
  EXPECT_FALSE(dir_has_files(t / "missing"));
}

} // namespace
} // namespace mirel::roms
