/*
 * Joins a destination text onto one of two base folders, but only after the text passes a check
 * that works on the characters alone and does not touch the disk. Leading prefixes pick the base
 * and are cut off first, so the check sees just what remains. A refusal still names the whole
 * original text.
 */
#include "util/safe_path.hpp"

#include <string>

namespace mirel::util {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool has_drive_form(std::string_view s) {
  return s.size() >= 2 && is_ascii_letter(s[0]) && s[1] == ':';
}

void strip_repeated(std::string_view& s, std::string_view prefix) {
  while (s.substr(0, prefix.size()) == prefix)
    s.remove_prefix(prefix.size());
}

// Why a relative path is refused, or nullptr when it is sound.
const char* refusal_reason(std::string_view relative) {
  if (relative.empty()) return "empty path";
  if (relative.find('\0') != std::string_view::npos) return "NUL in path";
  if (relative.find('\\') != std::string_view::npos) return "backslash in path";
  if (relative.front() == '/') return "absolute path";
  // On Windows, joining a path that has a drive can replace the base folder, so this form is
  // refused on every platform.
  if (has_drive_form(relative)) return "drive path";
  size_t i = 0;
  bool named = false;
  while (i <= relative.size()) {
    const size_t sep = relative.find('/', i);
    const size_t end = sep == std::string_view::npos ? relative.size() : sep;
    const std::string_view part = relative.substr(i, end - i);
    // Only a whole component counts: "a..b" passes, while "a/../b" is refused although it would
    // stay inside the base.
    if (part == "..") return "parent folder in path";
    if (!part.empty() && part != ".") named = true;
    i = end + 1;
  }
  // Reached by texts such as "." or "./", which would name the base folder itself.
  if (!named) return "no file name";
  return nullptr;
}

} // namespace

Err unsafe_destination(std::string_view path) {
  return err("unsafe destination path '" + std::string(path) + "'");
}

Status check_relative_path(std::string_view relative) {
  if (refusal_reason(relative)) return unsafe_destination(relative);
  return {};
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         !has_drive_form(name);
}

Result<std::filesystem::path> resolve_destination(std::string_view destination,
                                                  DestinationField field,
                                                  const std::filesystem::path& data_dir,
                                                  const std::filesystem::path& rom_dir) {
  std::string_view rest = destination;
  const std::filesystem::path* base = &rom_dir;
  const auto starts = [&](std::string_view p) { return rest.substr(0, p.size()) == p; };
  if (rest.size() >= 8 && (starts("../data/") || starts("../Data/"))) {
    const bool copy_to = field == DestinationField::CopyTo;
    // Each prefix is stripped in one run, so the order decides: "../Data/../data/x" becomes "x"
    // for ExtractDst, but for CopyTo "../data/x" is left and its ".." gets it refused.
    strip_repeated(rest, copy_to ? "../data/" : "../Data/");
    strip_repeated(rest, copy_to ? "../Data/" : "../data/");
    base = &data_dir;
  } else if (rest.size() >= 3 && starts("../")) {
    strip_repeated(rest, "../");
    base = &data_dir;
  }
  if (refusal_reason(rest)) return unsafe_destination(destination);
  return *base / std::filesystem::path(std::string(rest));
}

} // namespace mirel::util
