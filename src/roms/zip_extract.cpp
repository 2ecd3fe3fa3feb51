/*
 * Copies one entry of a ZIP archive to disk through libzip. The archive's names are listed once,
 * `find_entry` picks an entry from that list, `output_path` settles the file name, and
 * `copy_entry` streams the content into a `PartialFile`. Only the commit at the end puts the file
 * in its place, so each earlier return leaves the output uncommitted. Errors come back as text
 * that names the path or entry concerned.
 */
#include "roms/zip_extract.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include "roms/in_quotes.hpp"
#include "roms/partial_file.hpp"
#include "util/os_error.hpp"
#include "util/safe_path.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;

// Closes the archive without writing anything back, which suits one that is only read.
struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ZipDiscard>;
using EntryReader = std::unique_ptr<zip_file_t, ZipFileClose>;

// For failures to open, where there is no archive handle to ask for the error text.
std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  // The text belongs to `e`, so it is copied before `zip_error_fini` releases it.
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

// The index is the archive's own, so the entry can be opened later without a second search by
// name.
struct Entry {
  zip_uint64_t index;
  std::string name;
};

std::vector<Entry> entry_names(zip_t* z) {
  std::vector<Entry> out;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // An entry whose name cannot be had is skipped, so a position in `out` may differ from the
    // archive index stored there.
    if (const char* name = zip_get_name(z, index, 0)) out.push_back({index, name});
  }
  return out;
}

// When several entries share a name, the first in archive order wins.
std::optional<Entry> named(const std::vector<Entry>& entries, const std::string& name) {
  auto it =
      std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
  if (it == entries.end()) return std::nullopt;
  return *it;
}

// The look-up order of the catalogue: exact name, "/" for "\", the only file
// below the folder.
Result<Entry> find_entry(const std::vector<Entry>& entries, const std::string& src) {
  if (auto e = named(entries, src)) return *e;
  std::string slashed = src;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed != src) {
    if (auto e = named(entries, slashed)) return *e;
  }
  const size_t slash = slashed.rfind('/');
  // A `src` without a folder ends here, as there is no folder to search for a lone file.
  if (slash == std::string::npos) return err("entry " + in_quotes(src) + " not found in zip");
  // The trailing slash stays in, so that `disc/` does not also take in `disc2/a.bin`.
  const std::string folder = slashed.substr(0, slash + 1);
  std::vector<Entry> below;
  for (const Entry& e : entries) {
    // Names ending in "/" are folder entries and do not count as files.
    if (e.name.starts_with(folder) && !e.name.ends_with('/')) below.push_back(e);
  }
  // With none or several files the choice would be a guess, so the call fails and reports the
  // count.
  if (below.size() != 1) {
    return err("entry " + in_quotes(src) + " not found in zip (directory " + in_quotes(folder) +
               " has " + std::to_string(below.size()) + " entries, expected 1)");
  }
  return below.front();
}

// Gives the whole of `s` when `c` does not occur in it.
std::string after_last(const std::string& s, char c) {
  const size_t at = s.rfind(c);
  return at == std::string::npos ? s : s.substr(at + 1);
}

// The destination, or its sibling named after the found entry when the entry
// was found under another file name than `src` asks for.
fs::path output_path(const std::string& src, const std::string& found, const fs::path& dst) {
  // Backslashes separate only when `src` has no "/". For `a\b.bin` found as `a/b.bin` both base
  // names are `b.bin` and `dst` stands; for `a/b.bin` found as `a/c.bin`, a `dst` of `/r/b.bin`
  // becomes `/r/c.bin`.
  const std::string requested =
      src.find('/') != std::string::npos ? after_last(src, '/') : after_last(src, '\\');
  const std::string found_base = after_last(found, '/');
  // The found name comes from the archive, so it replaces the last part of `dst` only if it is a
  // plain file name without a colon.
  if (requested == found_base || !util::is_plain_file_name(found_base) ||
      found_base.find(':') != std::string::npos) {
    return dst;
  }
  return dst.parent_path() / found_base;
}

// Copies in pieces of at most 64 KiB, so memory use does not grow with the entry. Zero bytes read
// marks the end and a negative count an error.
Status copy_entry(zip_file_t* in, PartialFile& out, const std::string& found) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    const zip_int64_t n = zip_fread(in, buf.data(), buf.size());
    if (n < 0) return err("failed to extract " + in_quotes(found) + ": " + zip_file_strerror(in));
    if (n == 0) return {};
    if (Status s = out.write(buf.data(), static_cast<size_t>(n)); !s)
      return err("failed to extract " + in_quotes(found) + ": " + s.error());
  }
}

} // namespace

Status extract_zip_entry(const fs::path& zip_path, const std::string& src, const fs::path& dst) {
  const int fd = ::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return err("failed to open " + in_quotes(zip_path.string()) + ": " + util::errno_text(errno));
  int code = 0;
  Archive archive(zip_fdopen(fd, 0, &code));
  // On success libzip has taken over the descriptor; on failure it still belongs to this function.
  if (!archive) {
    ::close(fd);
    return err("failed to read zip " + in_quotes(zip_path.string()) + ": " + zip_error_text(code));
  }
  // This comes before the look-up, so the folder may be created even when the entry is then not
  // found. A bare file name has no parent and needs none.
  if (dst.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(dst.parent_path(), ec);
    if (ec) {
      return err("failed to create directory " + in_quotes(dst.parent_path().string()) + ": " +
                 util::os_error_text(ec));
    }
  }
  auto entry = find_entry(entry_names(archive.get()), src);
  if (!entry) return err(entry.error());
  const fs::path out_path = output_path(src, entry->name, dst);
  // Declared after `archive`, so it is destroyed first and the entry is closed while its archive
  // is still open.
  EntryReader reader(zip_fopen_index(archive.get(), entry->index, 0));
  if (!reader) {
    return err("entry " + in_quotes(entry->name) +
               " not found in zip: " + zip_strerror(archive.get()));
  }
  auto out = PartialFile::create(out_path);
  if (!out) return err("failed to create " + in_quotes(out_path.string()) + ": " + out.error());
  // Returning here skips the commit, so a partly copied file does not reach `out_path`.
  if (Status s = copy_entry(reader.get(), *out, entry->name); !s) return s;
  if (Status s = out->commit(); !s)
    return err("failed to create " + in_quotes(out_path.string()) + ": " + s.error());
  return {};
}

} // namespace mirel::roms
