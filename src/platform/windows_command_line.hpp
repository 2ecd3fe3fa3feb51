#pragma once
// Command lines of Windows programs, built as text (UTF-8 here, widened by the
// Windows spawner). Portable, so the rules are tested on every platform.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace mirel::platform {

// One argument as the C runtime's argument parser (CommandLineToArgvW) reads
// it back unchanged: quoted when empty or holding blanks or quotes, with the
// backslashes before a quote doubled.
std::string quote_windows_arg(std::string_view arg);

// Every character that cmd.exe treats specially outside quotes gets a caret,
// so the interpreter passes the text on literally: ( ) % ! ^ " < > & | and
// the blanks cmd splits at (, ; =).
std::string caret_escape(std::string_view text);

// The whole line of `cmd` with its page arguments ("/C", "start", "", exe,
// ...): every argument is quoted for the started program and caret-escaped for
// cmd, so &, |, <, >, ^, % and " in it are inert. Two arguments keep their
// meaning for cmd itself: an argument that is exactly "&" (the separator of
// the validated "cd <folder> & start" form) and the command words "/C",
// "start" and "cd". A line break cannot be made inert for cmd: refused.
Result<std::string> cmd_command_line(std::string_view cmd_path,
                                     const std::vector<std::string>& args);

// The line of any other program: its path and the arguments, each quoted.
std::string plain_command_line(std::string_view program_path, const std::vector<std::string>& args);

} // namespace mirel::platform
