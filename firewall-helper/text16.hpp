#pragma once
// UTF-8 <-> UTF-16 conversion for the firewall code: COM takes UTF-16 (BSTR,
// wide paths) while the rule model and the lobby hold UTF-8 text. Portable:
// no platform or library calls, so the helper stays free of dependencies.
#include <string>
#include <string_view>

namespace mirel::firewall {

// UTF-16 form of UTF-8 text; an invalid byte becomes U+FFFD.
std::u16string to_utf16(std::string_view utf8);
// UTF-8 form of UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string to_utf8_lossy(std::u16string_view utf16);
// The same code units with every unpaired surrogate replaced by U+FFFD.
std::u16string replace_unpaired_surrogates(std::u16string_view utf16);

} // namespace mirel::firewall
