/*
 * Unpacks a gzip file into one string and cuts that string into file and folder entries.
 * gunzip_file streams through two 64 KiB buffers and stops once the output passes the caller's
 * bound. parse_tar then walks 512-byte blocks: a checked header, its data, padding, and so on up
 * to an all-zero block. Long-name headers yield no entry of their own but carry a path over to the
 * next one.
 */
#include "services/updater/tar_gz.hpp"

#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>

#include <zlib.h>

namespace mirel::services::updater {
namespace {

constexpr size_t kBlock = 512;

std::string_view field(std::string_view block, size_t off, size_t len) {
  std::string_view f = block.substr(off, len);
  return f.substr(0, f.find('\0'));
}

// Leading spaces and NULs are skipped, and the first one after a digit ends the number: "0000644"
// plus NUL gives 0644. A field without digits, with another character or too large for 64 bits
// gives no value.
std::optional<uint64_t> octal(std::string_view f) {
  uint64_t v = 0;
  bool any = false;
  for (char c : f) {
    if (c == ' ' || c == '\0') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7' || v > (UINT64_MAX >> 3)) return std::nullopt;
    v = v * 8 + static_cast<uint64_t>(c - '0');
    any = true;
  }
  return any ? std::optional<uint64_t>(v) : std::nullopt;
}

bool checksum_ok(std::string_view block) {
  auto stored = octal(block.substr(148, 8));
  if (!stored) return false;
  uint64_t sum = 0;
  // The checksum field itself counts as eight spaces, because the sum is taken before it is filled
  // in. Bytes are added unsigned, so names beyond ASCII sum correctly.
  for (size_t i = 0; i < kBlock; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  return sum == *stored;
}

bool all_zero(std::string_view block) {
  return block.find_first_not_of('\0') == std::string_view::npos;
}

// The "path" record of a pax extended header ("<len> path=<value>\n" records).
std::optional<std::string> pax_path(std::string_view data) {
  while (!data.empty()) {
    size_t sp = data.find(' ');
    if (sp == std::string_view::npos) return std::nullopt;
    size_t len = 0;
    auto [end, ec] = std::from_chars(data.data(), data.data() + sp, len);
    // The length counts the whole record, its own digits and newline included: "17
    // path=lib/a.so\n" is 17 bytes. Requiring more than `sp` keeps the subtraction below from
    // wrapping.
    if (ec != std::errc() || end != data.data() + sp || len <= sp || len > data.size())
      return std::nullopt;
    std::string_view rec = data.substr(sp + 1, len - sp - 1);
    if (!rec.empty() && rec.back() == '\n') rec.remove_suffix(1);
    if (rec.starts_with("path=")) return std::string(rec.substr(5));
    data.remove_prefix(len);
  }
  return std::nullopt;
}

} // namespace

Result<std::string> gunzip_file(const std::filesystem::path& file, size_t max_bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return err("cannot open the update package");
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return err("cannot start gzip decoding");
  std::string out;
  std::vector<char> inbuf(1 << 16), outbuf(1 << 16);
  bool ended = false;
  bool pending = false; // the output buffer was filled: more may come without input
  while (true) {
    if (zs.avail_in == 0 && !pending) {
      in.read(inbuf.data(), static_cast<std::streamsize>(inbuf.size()));
      if (in.gcount() == 0) break;
      zs.next_in = reinterpret_cast<Bytef*>(inbuf.data());
      zs.avail_in = static_cast<uInt>(in.gcount());
    }
    if (ended) { // another gzip member follows
      inflateReset(&zs);
      ended = false;
    }
    zs.next_out = reinterpret_cast<Bytef*>(outbuf.data());
    zs.avail_out = static_cast<uInt>(outbuf.size());
    int rc = inflate(&zs, Z_NO_FLUSH);
    // Z_BUF_ERROR only means no progress was possible, as when the last output exactly filled the
    // buffer and no input is left; the next round then reads more.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
    out.append(outbuf.data(), outbuf.size() - zs.avail_out);
    // Tested after each append, so the string exceeds the bound by at most one 64 KiB buffer.
    if (out.size() > max_bytes) {
      inflateEnd(&zs);
      return err("the update package is too large when unpacked");
    }
    ended = rc == Z_STREAM_END;
    pending = !ended && zs.avail_out == 0;
  }
  inflateEnd(&zs);
  // Corrupt data, an empty file and input that stops inside a member all arrive here with `ended`
  // false.
  if (!ended) return err("the update package is not a complete gzip file");
  return out;
}

Result<std::vector<TarEntry>> parse_tar(std::string_view tar) {
  std::vector<TarEntry> entries;
  std::optional<std::string> next_name;
  size_t pos = 0;
  while (true) {
    // Running out of blocks is an error, since a whole archive ends with a zero block.
    if (pos + kBlock > tar.size()) return err("the update package's archive is truncated");
    std::string_view block = tar.substr(pos, kBlock);
    if (all_zero(block)) break;
    if (!checksum_ok(block)) return err("the update package's archive is damaged");
    auto size = octal(block.substr(124, 12)).value_or(0);
    char type = block[156];
    pos += kBlock;
    if (size > tar.size() - pos) return err("the update package's archive is truncated");
    std::string_view data = tar.substr(pos, size);
    // Data is padded to whole blocks: 700 bytes advance by 1024, 0 by none. This may pass the end
    // of the archive, which the check at the top of the loop catches.
    pos += (size + kBlock - 1) / kBlock * kBlock;
    if (type == 'L') {
      next_name = std::string(data.substr(0, data.find('\0')));
      continue;
    }
    if (type == 'x') {
      if (auto p = pax_path(data)) next_name = *p;
      continue;
    }
    if (type == 'g') continue;
    // '0' and NUL mark regular files and '5' a folder. Links and devices fail the whole package
    // instead of being skipped.
    if (type != '0' && type != '\0' && type != '5')
      return err("the update package holds an entry that is not a file or a folder");
    TarEntry e;
    if (next_name) {
      e.path = *next_name;
    } else {
      std::string_view prefix = field(block, 345, 155);
      std::string_view name = field(block, 0, 100);
      bool ustar = block.substr(257, 5) == "ustar";
      // ustar splits long paths: prefix "lib/x" and name "a.so" give "lib/x/a.so".
      e.path = ustar && !prefix.empty() ? std::string(prefix) + "/" + std::string(name)
                                        : std::string(name);
    }
    // A carried-over name belongs to one entry only; kept longer, it would rename the following
    // ones.
    next_name.reset();
    e.is_dir = type == '5';
    e.mode = static_cast<uint32_t>(octal(block.substr(100, 8)).value_or(0644) & 0777);
    // Copied, because `data` is a view into the unpacked archive, which read_tar_gz drops on
    // return.
    if (!e.is_dir) e.data = std::string(data);
    entries.push_back(std::move(e));
  }
  return entries;
}

Result<std::vector<TarEntry>> read_tar_gz(const std::filesystem::path& file, size_t max_bytes) {
  auto tar = gunzip_file(file, max_bytes);
  if (!tar) return err(tar.error());
  return parse_tar(*tar);
}

} // namespace mirel::services::updater
