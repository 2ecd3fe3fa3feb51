#include "util/ini.hpp"

#include <algorithm>

#include "util/unicode.hpp"

namespace mirel::util {
namespace {

bool is_space_code_point(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point starting at s[i] of valid UTF-8; sets len.
char32_t decode_at(std::string_view s, size_t i, size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t cp = b & (0x3F >> (len - 1));
  for (size_t k = 1; k < len && i + k < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// Length of the white-space code point that ends at s[end-1], or 0.
size_t trailing_space_len(std::string_view s, size_t end) {
  size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  size_t len = 0;
  const char32_t cp = decode_at(s, start, len);
  return (start + len == end && is_space_code_point(cp)) ? len : 0;
}

} // namespace

std::string_view trim_unicode_space(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t len = 0;
    if (!is_space_code_point(decode_at(s, b, len))) break;
    b += len;
  }
  size_t e = s.size();
  while (e > b) {
    const size_t len = trailing_space_len(s, e);
    if (len == 0) break;
    e -= len;
  }
  return s.substr(b, e - b);
}

Result<IniDocument> IniDocument::parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!is_valid_utf8(text)) return err("stream did not contain valid UTF-8");
  IniDocument doc;
  std::string current(kDefaultSection);
  size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    line = trim_unicode_space(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      const size_t close = line.rfind(']');
      if (close == std::string_view::npos)
        return err("line " + std::to_string(line_no) +
                   ": Found opening bracket for section name but no closing bracket");
      current = std::string(trim_unicode_space(line.substr(1, close - 1)));
      doc.section(current);
      continue;
    }
    const size_t sep = line.find_first_of("=:");
    const std::string key(trim_unicode_space(line.substr(0, sep)));
    if (key.empty()) return err("line " + std::to_string(line_no) + ": Key cannot be empty");
    Value value;
    if (sep != std::string_view::npos)
      value = std::string(trim_unicode_space(line.substr(sep + 1)));
    doc.set(current, key, std::move(value));
  }
  return doc;
}

std::string IniDocument::serialize() const {
  std::string out;
  auto write_entries = [&out](const Section& s) {
    for (const auto& e : s.entries) {
      out += e.key;
      if (e.value) out += "=" + *e.value;
      out += "\r\n";
    }
  };
  if (const Section* d = find_section(kDefaultSection)) write_entries(*d);
  for (const auto& s : sections_) {
    if (s.name == kDefaultSection) continue;
    out += "[" + s.name + "]\r\n";
    write_entries(s);
  }
  return out;
}

std::optional<IniDocument::Value> IniDocument::get(std::string_view section,
                                                   std::string_view key) const {
  const Section* s = find_section(section);
  if (!s) return std::nullopt;
  for (const auto& e : s->entries)
    if (e.key == key) return e.value;
  return std::nullopt;
}

void IniDocument::set(std::string_view section_name, std::string_view key, Value value) {
  Section& s = section(section_name);
  for (auto& e : s.entries) {
    if (e.key == key) {
      e.value = std::move(value);
      return;
    }
  }
  s.entries.push_back(Entry{std::string(key), std::move(value)});
}

bool IniDocument::has_section(std::string_view name) const { return find_section(name) != nullptr; }

IniDocument::Section& IniDocument::section(std::string_view name) {
  for (auto& s : sections_)
    if (s.name == name) return s;
  sections_.push_back(Section{std::string(name), {}});
  return sections_.back();
}

const IniDocument::Section* IniDocument::find_section(std::string_view name) const {
  auto it = std::find_if(sections_.begin(), sections_.end(),
                         [&](const Section& s) { return s.name == name; });
  return it == sections_.end() ? nullptr : &*it;
}

} // namespace mirel::util
