/*
 * Parses INI text into sections held in a vector and writes them back. Parsing goes line by line,
 * keeps the section last named as the current one, and stores entries through the same set() that
 * callers use, which is what makes a later duplicate replace the value but keep the first one's
 * place. Lookups are linear and compare names exactly, case included.
 */
#include "util/ini.hpp"

#include <algorithm>

#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace mirel::util {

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
    // Without a further newline the rest of the text is the last line, so a file need not end with
    // one.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    line = trim_white_space(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      // The last bracket closes the name: "[a]b] x" names the section "a]b", and the text after it
      // is ignored.
      const size_t close = line.rfind(']');
      if (close == std::string_view::npos)
        return err("line " + std::to_string(line_no) +
                   ": Found opening bracket for section name but no closing bracket");
      current = std::string(trim_white_space(line.substr(1, close - 1)));
      // Creates the section even if no entry follows, so an empty one is kept on writing.
      doc.section(current);
      continue;
    }
    // Only the first separator counts: "a=b:c" has the key "a" and the value "b:c". With none, the
    // whole line is the key and the value stays unset.
    const size_t sep = line.find_first_of("=:");
    const std::string key(trim_white_space(line.substr(0, sep)));
    if (key.empty()) return err("line " + std::to_string(line_no) + ": Key cannot be empty");
    Value value;
    if (sep != std::string_view::npos) value = std::string(trim_white_space(line.substr(sep + 1)));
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

// The reference holds only until another section is added, which may move the vector's elements.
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
