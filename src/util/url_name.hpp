#pragma once
// File name, stem and percent-decoding of a catalogue download address. The
// address is taken as a file path whose separators are both `/` and `\`;
// query strings and fragments stay part of the last component.
#include <optional>
#include <string>
#include <string_view>

namespace mirel::util {

// The last component ("a/b/" gives "b"); none for an empty text, for a text of
// separators only and when the last component is "..". "." components are
// passed over, as a path's components are.
std::optional<std::string> url_file_name(std::string_view url);

// The file name up to its last "."; a name without a ".", one whose only "."
// is its first character, and ".." are their own stem.
std::optional<std::string> url_file_stem(std::string_view url);

// Every "%" followed by two hex digits (either case) becomes that byte; other
// bytes (a lone "%", "+") stay. Bytes, whatever they form.
std::string percent_decode_bytes(std::string_view text);

// As percent_decode_bytes, but none when the result is not valid UTF-8.
std::optional<std::string> percent_decode(std::string_view text);

// The file name of a download: url_file_name percent-decoded, the undecoded
// name when decoding fails, the empty text when there is no file name.
std::string download_file_name(std::string_view url);

} // namespace mirel::util
