#include "util/atomic_file.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace mirel::util {
namespace {
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AtomicFile, WritesReplacesAndLeavesNoTemporaryFile) {
  fs::path dir = fs::temp_directory_path() / ("mirel-atomic-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::path target = dir / "a" / "b.json";
  ASSERT_TRUE(write_file_atomically(target, "first").ok());  // parents created
  EXPECT_EQ(slurp(target), "first");
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(write_file_atomically(target, std::string("se\0cond", 7)).ok());
  EXPECT_EQ(slurp(target), std::string("se\0cond", 7));
  struct stat st{};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // permission bits kept
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a"), fs::directory_iterator()), 1);

  // A target that is a folder cannot be replaced: error, folder untouched, no leftovers.
  fs::create_directories(dir / "a" / "folder" / "inner");
  auto st2 = write_file_atomically(dir / "a" / "folder", "x");
  EXPECT_FALSE(st2.ok());
  EXPECT_NE(st2.error().find("(os error "), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir / "a" / "folder" / "inner"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a"), fs::directory_iterator()), 2);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mirel::util
