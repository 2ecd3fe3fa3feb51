/*
 * Tests that a file is replaced whole or not at all, by looking at its content, its mode and what
 * else is left in the folder.
 */
#include "util/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_folder.hpp"

namespace mirel::util {
namespace {

namespace fs = std::filesystem;

using mirel::testing::read_file;

class AtomicFile : public ::testing::Test {
protected:
  // A temporary file left behind would raise this count above 1.
  size_t entries() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  mirel::testing::TempFolder tmp_;
  // Must stay below tmp_, which has to exist before its path is read.
  const fs::path dir_ = tmp_.path();
};

TEST_F(AtomicFile, ReplacesContentKeepsModeLeavesNoTemporary) {
  const fs::path f = dir_ / "emu.cfg";
  ASSERT_TRUE(write_file_atomic(f, "one"));
  ::chmod(f.c_str(), 0640);
  // The explicit length keeps the zero byte; without it the string would end after "two".
  ASSERT_TRUE(write_file_atomic(f, std::string("two\0", 4)));
  EXPECT_EQ(read_file(f), std::string("two\0", 4));
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, FailureLeavesTargetUntouched) {
  const fs::path f = dir_ / "a";
  fs::create_directories(f / "occupied"); // a non-empty folder cannot be renamed over
  EXPECT_FALSE(write_file_atomic(f, "x"));
  EXPECT_TRUE(fs::is_directory(f / "occupied"));
  // The failed rename must also clean up its temporary file.
  EXPECT_EQ(entries(), 1u);
  auto st = write_file_atomic(dir_ / "missing" / "f", "x");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("missing"), std::string::npos);
}

TEST_F(AtomicFile, CopiesFile) {
  ASSERT_TRUE(write_file_atomic(dir_ / "src.default", "content\r\n"));
  ASSERT_TRUE(copy_file_atomic(dir_ / "src.default", dir_ / "src"));
  EXPECT_EQ(read_file(dir_ / "src"), "content\r\n");
  // A missing source must not leave an empty target behind.
  EXPECT_FALSE(copy_file_atomic(dir_ / "nope", dir_ / "out"));
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

} // namespace
} // namespace mirel::util
