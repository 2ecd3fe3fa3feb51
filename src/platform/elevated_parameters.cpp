#include "firewall-helper/text16.hpp"
#include "platform/elevated_runner.hpp"

namespace mirel::platform {
namespace {

bool needs_quotes(std::u16string_view arg) {
  return arg.find_first_of(u" \t\"") != std::u16string_view::npos;
}

// Inside double quotes, a run of backslashes is literal unless a double quote
// follows it (the argument's own or the closing one): then it is doubled, so
// the quote keeps its meaning after the run.
void append_quoted(std::u16string& out, std::u16string_view arg) {
  out += u'"';
  size_t backslashes = 0;
  for (const char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, u'\\');
  out += u'"';
}

} // namespace

std::u16string build_parameter_string(const std::vector<std::u16string>& args) {
  std::u16string out;
  for (const std::u16string& raw : args) {
    const std::u16string arg = firewall::replace_unpaired_surrogates(raw);
    out += u' ';
    if (arg.empty())
      out += u"\"\"";
    else if (needs_quotes(arg))
      append_quoted(out, arg);
    else
      out += arg;
  }
  return out;
}

} // namespace mirel::platform
