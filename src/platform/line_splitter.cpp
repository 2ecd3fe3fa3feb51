#include "platform/line_splitter.hpp"

#include "util/unicode.hpp"

namespace mirel::platform {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where to cut a piece of at most `max` bytes: before a character that starts
// within the last three bytes, so a multi-byte character stays whole.
std::size_t cut_point(std::string_view s, std::size_t max) {
  for (std::size_t back = 0; back < 4 && back < max; ++back)
    if (!is_continuation(s[max - back])) return max - back;
  return max;
}

} // namespace

void LineSplitter::emit(std::string_view raw, const LineFn& line) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  line(util::lossy_utf8(raw));
}

void LineSplitter::feed(std::string_view bytes, const LineFn& line) {
  pending_.append(bytes);
  std::size_t start = 0;
  for (;;) {
    std::string_view rest(pending_.data() + start, pending_.size() - start);
    auto nl = rest.find('\n');
    if (nl != std::string_view::npos && nl <= max_) {
      emit(rest.substr(0, nl), line);
      start += nl + 1;
    } else if (rest.size() > max_) {
      auto cut = cut_point(rest, max_);
      line(util::lossy_utf8(rest.substr(0, cut)));
      start += cut;
    } else {
      break;
    }
  }
  pending_.erase(0, start);
}

void LineSplitter::finish(const LineFn& line) {
  if (!pending_.empty()) emit(pending_, line);
  pending_.clear();
}

} // namespace mirel::platform
