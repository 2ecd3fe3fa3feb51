#pragma once
// Test helpers for the updater: a temporary folder, minisign key pairs and
// signatures made with Debian's `minisign` tool, .tar.gz packages made with
// `tar`, and a snapshot of a folder tree to show that it stayed untouched.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sodium.h>

namespace mirel::testing {

namespace fs = std::filesystem;

inline std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_all(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

inline std::string base64(const std::string& data) {
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()),
                    data.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1); // the terminating NUL
  return out;
}

inline void run_ok(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

class TempDir {
public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "mirel-updater-test-XXXXXX").string();
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// A minisign key pair in `dir`: `pubkey` is the Base64 of the public-key file.
struct KeyPair {
  fs::path secret;
  std::string pubkey;
};

inline KeyPair make_key_pair(const fs::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".key"), {}};
  fs::path pub = dir / (name + ".pub");
  run_ok("minisign -G -W -p '" + pub.string() + "' -s '" + k.secret.string() + "'");
  k.pubkey = base64(read_all(pub));
  return k;
}

// Signs `file` (prehashed unless `legacy`) and answers the Base64 of the
// .minisig file.
inline std::string sign(const KeyPair& key, const fs::path& file, bool legacy = false,
                        const std::string& trusted = "timestamp:1 file:package") {
  fs::path sig = file.string() + ".minisig";
  run_ok(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + key.secret.string() +
         "' -t '" + trusted + "' -x '" + sig.string() + "' -m '" + file.string() + "'");
  return base64(read_all(sig));
}

// Packs the files of `content` (relative path -> data) as a .tar.gz; the
// files whose name starts with "bin" get the executable bit.
inline fs::path make_tar_gz(const fs::path& work, const std::map<std::string, std::string>& content,
                            const std::string& name = "package.tar.gz") {
  fs::path root = work / (name + ".d");
  for (const auto& [rel, data] : content) {
    write_all(root / rel, data);
    if (rel.starts_with("bin") || rel == "mirel-lobby")
      fs::permissions(root / rel, fs::perms::owner_exec, fs::perm_options::add);
  }
  fs::path out = work / name;
  run_ok("tar -czf '" + out.string() + "' -C '" + root.string() + "' .");
  return out;
}

// Every file and folder under `root` with its content ("<dir>" for folders).
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    auto rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? "<dir>" : read_all(e.path());
  }
  return out;
}

} // namespace mirel::testing
