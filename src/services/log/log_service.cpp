#include "services/log/log_service.hpp"

#include "acl/authority.hpp"
#include "services/args.hpp"
#include "util/log.hpp"

namespace mirel::services::log {
namespace {

// The page's text as one log line: at most kMaxPageMessageBytes of it (cut
// before a UTF-8 character that would cross the limit, then "…"), with CR
// and LF written as the two characters \r and \n, so a page cannot forge
// further lines.
std::string one_line(std::string_view text, std::size_t max_bytes) {
  bool cut = false;
  if (text.size() > max_bytes) {
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      --end;
    text = text.substr(0, end);
    cut = true;
  }
  std::string out;
  out.reserve(text.size() + 8);
  for (char ch : text) {
    if (ch == '\r')
      out += "\\r";
    else if (ch == '\n')
      out += "\\n";
    else
      out += ch;
  }
  if (cut) out += "\xE2\x80\xA6"; // …
  return out;
}

} // namespace

Result<Json> LogService::handle(std::string_view c, const Json& args) {
  if (c != "log") return err(acl::unsupported_command_text("plugin:log|" + std::string(c)));
  try {
    const Json* level_arg = find_arg(args, "level");
    mirel::log::Level level = mirel::log::Level::Info;
    if (level_arg && level_arg->is_string()) {
      if (!mirel::log::parse_level(level_arg->get<std::string>(), level))
        return err("unknown log level: " + level_arg->get<std::string>());
    } else if (level_arg && level_arg->is_number_integer()) {
      if (!mirel::log::parse_level(std::to_string(level_arg->get<int>()), level))
        return err("unknown log level: " + level_arg->dump());
    }
    auto message = arg<std::string>(args, c, "message");
    auto location = opt_arg<std::string>(args, c, "location");
    const std::string text = one_line(message, kMaxPageMessageBytes);
    mirel::log::write(level, kPageTarget,
                      location ? "[" + one_line(*location, kMaxPageMessageBytes) + "] " + text
                               : text);
    return Json(nullptr);
  } catch (const ArgError& e) {
    return err(e.what());
  }
}

} // namespace mirel::services::log
