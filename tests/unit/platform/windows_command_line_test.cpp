/*
 * Checks the quoting of Windows command lines by reading them back. Two small readers stand in for
 * the receiving side: uncaret undoes cmd's caret escapes and parse_args then splits the line as
 * the C runtime does. A shared list of awkward arguments goes through the plain and the cmd
 * builder, and has to come back unchanged.
 */
#include "platform/windows_command_line.hpp"

#include <gtest/gtest.h>

namespace mirel::platform {
namespace {

// The C runtime's reading of a command line (the rules of CommandLineToArgvW
// for the arguments after the program).
std::vector<std::string> parse_args(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      std::size_t bs = 0;
      while (i < line.size() && line[i] == '\\')
        ++bs, ++i;
      // Backslashes count as escapes only in front of a quote, where each pair gives one. Two and
      // a quote give one backslash and switch quoting; three and a quote give one backslash and a
      // literal quote.
      if (i < line.size() && line[i] == '"') {
        arg.append(bs / 2, '\\');
        if (bs % 2)
          arg += '"';
        else
          quoted = !quoted;
      } else {
        arg.append(bs, '\\');
        // The backslashes may have run up to the end or to a separator; without this break the
        // separator would be added to the argument.
        if (i == line.size() || (!quoted && (line[i] == ' ' || line[i] == '\t'))) break;
        arg += line[i];
      }
    }
    out.push_back(arg);
  }
  return out;
}

// What cmd hands on after its caret pass: ^x becomes x.
std::string uncaret(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Steps onto the escaped character so that it is copied as it is: ^^ gives one ^. A caret at
    // the very end is kept.
    if (s[i] == '^' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

const std::vector<std::string> kTricky = {"",
                                          "plain",
                                          "C:/Program Files/x.exe",
                                          "a\"b",
                                          "trail\\",
                                          "in \\\" mid",
                                          "50% & more",
                                          "|<>^",
                                          "%PATH%",
                                          "\\\\server\\share\\",
                                          "rom (1) !x!",
                                          "x\"&\"calc",
                                          "D:\\ROMs\\a b&|<>^%\"\\alpha.zip",
                                          "mirel:ReplayFilename=C:\\Replays\\a b&|<>^%\".flyr"};

TEST(WindowsCommandLine, QuotedArgumentsReadBackUnchanged) {
  for (const auto& a : kTricky)
    EXPECT_EQ(parse_args(quote_windows_arg(a)), (std::vector{a})) << a;
  auto line = plain_command_line("C:\\Windows\\explorer.exe", kTricky);
  auto parsed = parse_args(line);
  // The first word is the program, which is not part of kTricky.
  parsed.erase(parsed.begin());
  EXPECT_EQ(parsed, kTricky);
}

TEST(WindowsCommandLine, CmdLineLeavesNoLiveMetacharacterInAnArgument) {
  std::vector<std::string> args = {"/C", "start", ""};
  args.insert(args.end(), kTricky.begin(), kTricky.end());
  auto line = cmd_command_line("C:\\Windows\\System32\\cmd.exe", args);
  ASSERT_TRUE(line);
  // " /C start " is 10 characters long, so rest begins at the empty window title.
  auto rest = line->substr(line->find(" /C start ") + 10);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (std::string_view("&|<>%\"").find(rest[i]) != std::string_view::npos) {
      EXPECT_EQ(rest[i - 1], '^') << "live '" << rest[i] << "' at " << i << " of " << rest;
    }
    if (rest[i] == '^') ++i; // an escaped character
  }
  std::vector<std::string> expected = {""};
  expected.insert(expected.end(), kTricky.begin(), kTricky.end());
  // Carets are removed before the quotes are read, in the order in which cmd and then the started
  // program see the line.
  EXPECT_EQ(parse_args(uncaret(rest)), expected);
}

TEST(WindowsCommandLine, KeepsTheSeparatorOfTheBareStartAndRefusesLineBreaks) {
  auto line =
      cmd_command_line("cmd.exe", {"/C", "cd", "C:/emu/a&b", "&", "start", "", "C:/emu/x.exe"});
  ASSERT_TRUE(line);
  // An argument that is just "&" stays live and separates the two commands, while the & inside a&b
  // gets a caret. The empty title becomes two escaped quotes.
  EXPECT_EQ(*line, "cmd.exe /C cd C:/emu/a^&b & start ^\"^\" C:/emu/x.exe");
  // An argument with a newline gives no command line at all.
  EXPECT_FALSE(cmd_command_line("cmd.exe", {"/C", "start", "", "a\nb"}));
}

} // namespace
} // namespace mirel::platform
