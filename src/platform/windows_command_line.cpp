/*
 * Builds command lines by quoting each argument for the started program's parser. For cmd, a
 * second layer of carets goes on top, apart from a few words left bare as cmd syntax.
 */
#include "platform/windows_command_line.hpp"

namespace mirel::platform {

std::string quote_windows_arg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote itself escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled so it stays a quote.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string caret_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("()%!^\"<>&|,;= \t").find(c) != std::string_view::npos) out += '^';
    out += c;
  }
  return out;
}

Result<std::string> cmd_command_line(std::string_view cmd_path,
                                     const std::vector<std::string>& args) {
  std::string line = quote_windows_arg(cmd_path);
  for (const auto& a : args) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would stop before it.
    if (a.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      return err("argument holds a line break, which cmd cannot take as text");
    line += ' ';
    if (a == "&" || a == "/C" || a == "start" || a == "cd")
      line += a;
    else
      line += caret_escape(quote_windows_arg(a));
  }
  return line;
}

std::string plain_command_line(std::string_view program_path,
                               const std::vector<std::string>& args) {
  std::string line = quote_windows_arg(program_path);
  for (const auto& a : args)
    line += ' ' + quote_windows_arg(a);
  return line;
}

} // namespace mirel::platform
