/*
 * Builds the firewall error values and renders them in two forms. The factories pair a kind with a
 * ComError, and both renderers branch on that kind: CoInitializeExFailed and WindowsError show
 * their message, the other kinds just their name. debug_text escapes the message, while
 * display_text passes it on as it is, line breaks included.
 */
#include "firewall-helper/firewall_error.hpp"

#include <cstdio>

namespace mirel::firewall {
namespace {

const char* kind_name(FirewallError::Kind kind) {
  using K = FirewallError::Kind;
  switch (kind) {
  case K::CoInitializeExFailed: return "CoInitializeExFailed";
  case K::WindowsError: return "WindowsError";
  case K::RuleAlreadyExists: return "RuleAlreadyExists";
  case K::InvalidNetFwAction: return "InvalidNetFwAction";
  case K::InvalidNetFwProfile: return "InvalidNetFwProfile";
  case K::InvalidNetFwRuleDirection: return "InvalidNetFwRuleDirection";
  case K::InvalidNetFwIpProtocol: return "InvalidNetFwIpProtocol";
  case K::EmptyHashSet: return "EmptyHashSet";
  }
  return "WindowsError";
}

// A message in double quotes with backslash, double quote and control
// characters escaped, so the debug text stays one line.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the c <
    // 0x20 test and be escaped; this way UTF-8 text goes through whole.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", c);
        out += buf;
      } else {
        out += ch;
      }
    }
  }
  return out + "\"";
}

} // namespace

FirewallError FirewallError::co_initialize_ex_failed(std::string message) {
  // The code stays 0 because this kind is reported by its message alone.
  return FirewallError(Kind::CoInitializeExFailed, ComError{0, std::move(message)});
}

FirewallError FirewallError::windows_error(ComError error) {
  return FirewallError(Kind::WindowsError, std::move(error));
}

FirewallError FirewallError::of_kind(Kind kind) { return FirewallError(kind, ComError{}); }

std::string hresult_hex(HResult code) {
  char buf[16];
  // The unsigned conversion keeps the bit pattern, so -2147024891 prints as 0x80070005. Ten
  // characters and the terminator fit the buffer.
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(code)));
  return buf;
}

std::string FirewallError::debug_text() const {
  const std::string name = kind_name(kind_);
  if (kind_ == Kind::CoInitializeExFailed) return name + "(" + quoted(com_.message) + ")";
  if (kind_ == Kind::WindowsError) {
    return name + "(Error { code: HRESULT(" + hresult_hex(com_.code) +
           "), message: " + quoted(com_.message) + " })";
  }
  return name;
}

std::string FirewallError::display_text() const {
  if (kind_ == Kind::CoInitializeExFailed) return com_.message;
  if (kind_ == Kind::WindowsError) return "HRESULT " + hresult_hex(com_.code) + ": " + com_.message;
  return kind_name(kind_);
}

} // namespace mirel::firewall
