#pragma once
// Cuts a child's output stream into text lines: one line per "\n" (a "\r"
// before it is dropped), a line longer than the limit split into pieces of at
// most the limit (at a UTF-8 character boundary where one is near), invalid
// UTF-8 replaced. Used by the reader of one stream.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mirel::platform {

inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

class LineSplitter {
public:
  using LineFn = std::function<void(std::string)>;
  explicit LineSplitter(std::size_t max_line = kMaxLineBytes) : max_(max_line) {}
  void feed(std::string_view bytes, const LineFn& line);
  // The stream ended: a last line without "\n" is delivered too.
  void finish(const LineFn& line);

private:
  void emit(std::string_view raw, const LineFn& line);
  std::size_t max_;
  std::string pending_;
};

} // namespace mirel::platform
