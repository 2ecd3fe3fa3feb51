/*
 * Gives a test a uniquely named directory and small helpers that read and write files in binary
 * mode, so bytes are stored and returned unchanged. The constructor creates the directory, paths
 * come from operator/ or write, and the destructor deletes the whole tree.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with its
// contents when the object ends.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace mirel::testing {

class TempFolder {
public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirel-test-XXXXXX").string();
    // mkdtemp replaces the six X characters inside tmpl, so the string holds the real name only
    // after this call; a failure ends the test process.
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempFolder() {
    // With an error_code, a failed removal is dropped instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

  // Writes `bytes` to `relative` (creating its folders) and answers the path.
  std::filesystem::path write(const std::filesystem::path& relative,
                              const std::vector<uint8_t>& bytes = {}) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return p;
  }

private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

} // namespace mirel::testing
