#pragma once
// Trimming by the Unicode White_Space property (not only ASCII blanks).
#include <string_view>
#include <vector>

namespace mirel::util {

bool is_unicode_white_space(char32_t cp);
// `text` without the White_Space characters around it; bytes that are not
// valid UTF-8 count as text.
std::string_view trim_white_space(std::string_view text);
// The words of `text` between runs of White_Space characters, none empty.
std::vector<std::string_view> split_white_space(std::string_view text);

} // namespace mirel::util
