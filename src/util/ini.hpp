#pragma once
// Reader and writer of the INI dialect the emulator configuration files use:
// `=` or `:` ends the key, no comments at all (`;` and `#` are ordinary text),
// a later duplicate key wins, entries before the first header belong to the
// section `default` (written first, without a header), CRLF line ends on
// writing. Writing keeps the file's own order: each section where it first
// appeared, each key where it first appeared, holding its last value.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace mirel::util {

class IniDocument {
public:
  // A key written without `=` or `:` has no value (std::nullopt), which is not
  // the same as an empty value (`key=`).
  using Value = std::optional<std::string>;

  static constexpr std::string_view kDefaultSection = "default";

  // Fails on invalid UTF-8, on a line that begins with `[` and holds no `]`,
  // and on an empty key (a line that begins with `=` or `:`). A leading UTF-8
  // byte-order mark is ignored.
  static Result<IniDocument> parse(std::string_view text);

  // The whole file: CRLF after every line, no blank lines.
  std::string serialize() const;

  // Outer nullopt: no such section or key. Inner nullopt: a key without value.
  std::optional<Value> get(std::string_view section, std::string_view key) const;
  // Adds the section and the key at the end when they are missing.
  void set(std::string_view section, std::string_view key, Value value);

private:
  struct Entry {
    std::string key;
    Value value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };

  Section& section(std::string_view name);
  const Section* find_section(std::string_view name) const;

  std::vector<Section> sections_; // in order of first appearance
};

} // namespace mirel::util
