#include "roms/zip_extract.hpp"

#include <gtest/gtest.h>

#include "roms/partial_file.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_fixture.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_zip;

class ZipExtract : public ::testing::Test {
protected:
  testing::TempFolder t_;
  fs::path zip_ = t_ / "roms" / "game.zip";
  fs::path out_ = t_ / "out";
};

TEST_F(ZipExtract, LookUpOrderAndOutputName) {
  write_zip(zip_, {{"exact.bin", "E"},
                   {"folder/file.bin", "F"},
                   {"only/deep/one.bin", "O"},
                   {"only/", ""},
                   {"two/a.bin", "A"},
                   {"two/b.bin", "B"}});
  struct Case {
    std::string src;
    std::string dst;     // relative to out_
    std::string written; // relative to out_
    std::string content;
  };
  const Case cases[] = {
      {"exact.bin", "x/renamed.bin", "x/renamed.bin", "E"},
      // A backslash form finds the slash name and keeps the destination's name.
      {"folder\\file.bin", "y/file.bin", "y/file.bin", "F"},
      // No such entry: the one file below the folder, under its own name.
      {"only/missing.bin", "z/missing.bin", "z/one.bin", "O"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(extract_zip_entry(zip_, c.src, out_ / c.dst).ok()) << c.src;
    EXPECT_EQ(read_file(out_ / c.written), c.content) << c.src;
  }
  EXPECT_FALSE(fs::exists(out_ / "z" / "missing.bin"));
}

TEST_F(ZipExtract, FailureTexts) {
  write_zip(zip_, {{"two/a.bin", "A"}, {"two/b.bin", "B"}});
  testing::write_file(t_ / "not.zip", "plain text");
  const std::string z = zip_.string();
  struct Case {
    fs::path zip;
    std::string src;
    std::string error;
  };
  const Case cases[] = {
      {zip_, "two/c.bin",
       "entry 'two/c.bin' not found in zip (directory 'two/' has 2 entries, expected 1)"},
      {zip_, "none.bin", "entry 'none.bin' not found in zip"},
      {zip_, "else/x.bin",
       "entry 'else/x.bin' not found in zip (directory 'else/' has 0 entries, expected 1)"},
      {t_ / "missing.zip", "a",
       "failed to open '" + (t_ / "missing.zip").string() +
           "': No such file or directory (os error 2)"},
      {t_ / "not.zip", "a",
       "failed to read zip '" + (t_ / "not.zip").string() + "': Not a zip archive"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_zip_entry(c.zip, c.src, out_ / "x.bin").error(), c.error) << c.src;
  }
  EXPECT_FALSE(fs::exists(out_ / "x.bin"));
}

TEST_F(ZipExtract, EntryNamesNeverLeaveTheDestinationFolder) {
  // Names that climb or carry a drive or backslash: the found base name is
  // not a plain file name, so the destination's own name is used.
  write_zip(zip_, {{"a/../../../escape1.bin", "1"},
                   {"b/..\\..\\escape2.bin", "2"},
                   {"c/..", "3"},
                   {"d/C:evil.bin", "4"}});
  const std::pair<std::string, std::string> cases[] = {
      {"a/x.bin", "escape1.bin"}, // base name "escape1.bin" is plain: beside the destination
      {"b/x.bin", "x.bin"},
      {"c/x.bin", "x.bin"},
      {"d/x.bin", "x.bin"},
  };
  for (const auto& [src, written] : cases) {
    fs::remove_all(out_);
    ASSERT_TRUE(extract_zip_entry(zip_, src, out_ / "x.bin").ok()) << src;
    EXPECT_TRUE(fs::is_regular_file(out_ / written)) << src;
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(t_.path()))
      files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u) << src; // the zip and the one extracted file
  }
}

TEST_F(ZipExtract, ParentThatIsAFileCannotBeCreated) {
  write_zip(zip_, {{"a.bin", "A"}});
  testing::write_file(out_, "a file");
  EXPECT_EQ(extract_zip_entry(zip_, "a.bin", out_ / "a.bin").error(),
            "failed to create directory '" + out_.string() + "': Not a directory (os error 20)");
}

} // namespace
} // namespace mirel::roms
