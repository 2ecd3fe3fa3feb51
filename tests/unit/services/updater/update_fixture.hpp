#pragma once
// Test helpers for the updater: minisign key pairs and
// signatures made with Debian's `minisign` tool, .tar.gz packages made with
// `tar`, and a snapshot of a folder tree to show that it stayed untouched.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"
#include "util/base64.hpp"

namespace mirel::testing {

namespace fs = std::filesystem;

inline void run_ok(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A minisign key pair in `dir`: `pubkey` is the Base64 of the public-key file.
struct KeyPair {
  fs::path secret;
  std::string pubkey;
};

inline KeyPair make_key_pair(const fs::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".key"), {}};
  fs::path pub = dir / (name + ".pub");
  run_ok("minisign -G -W -p '" + pub.string() + "' -s '" + k.secret.string() + "'");
  k.pubkey = util::base64_encode(read_file(pub));
  return k;
}

// Signs `file` (prehashed unless `legacy`) and answers the Base64 of the
// .minisig file.
inline std::string sign(const KeyPair& key, const fs::path& file, bool legacy = false,
                        const std::string& trusted = "timestamp:1 file:package") {
  fs::path sig = file.string() + ".minisig";
  run_ok(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + key.secret.string() +
         "' -t '" + trusted + "' -x '" + sig.string() + "' -m '" + file.string() + "'");
  return util::base64_encode(read_file(sig));
}

// Packs the files of `content` (relative path -> data) as a .tar.gz; the
// files whose name starts with "bin" get the executable bit.
inline fs::path make_tar_gz(const fs::path& work, const std::map<std::string, std::string>& content,
                            const std::string& name = "package.tar.gz") {
  fs::path root = work / (name + ".d");
  for (const auto& [rel, data] : content) {
    write_file(root / rel, data);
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
    out[rel] = e.is_directory() ? "<dir>" : read_file(e.path());
  }
  return out;
}

} // namespace mirel::testing
