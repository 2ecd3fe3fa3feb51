#pragma once
// How the installer's log lines and error texts show a URL, a catalogue key
// or a path: between single quotes, the text as it is. (Not named `quoted`:
// argument-dependent lookup would find std::quoted for a non-const string.)
#include <string>

namespace mirel::roms {

inline std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

} // namespace mirel::roms
