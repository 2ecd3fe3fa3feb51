#include "acl/url_scope.hpp"

#include <charconv>

#include "util/url_name.hpp"

namespace mirel::acl {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool clean_text(std::string_view s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f || c == '\\') return false;
  return !s.empty();
}

// "*" matches any run of characters (separators included).
bool glob(std::string_view pat, std::string_view s) {
  if (pat.empty()) return s.empty();
  if (pat[0] == '*') {
    for (size_t i = 0; i <= s.size(); ++i)
      if (glob(pat.substr(1), s.substr(i))) return true;
    return false;
  }
  return !s.empty() && pat[0] == s[0] && glob(pat.substr(1), s.substr(1));
}

// Host and optional port of an authority without user information.
bool split_host_port(std::string_view hostport, UrlParts& out) {
  std::string_view host = hostport;
  std::string_view port;
  if (!hostport.empty() && hostport[0] == '[') {
    const auto close = hostport.find(']');
    if (close == std::string_view::npos) return false;
    host = hostport.substr(0, close + 1);
    std::string_view rest = hostport.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else if (const auto colon = hostport.rfind(':'); colon != std::string_view::npos) {
    host = hostport.substr(0, colon);
    port = hostport.substr(colon + 1);
  }
  if (host.empty() || host.find('%') != std::string_view::npos) return false;
  out.host = lower(host);
  out.port = out.scheme == "https" ? 443 : 80;
  if (hostport.size() > host.size()) {
    int p = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || p < 1 || p > 65535)
      return false;
    out.port = p;
  }
  return true;
}

// A mailto: address whose header fields name a file to attach: some mail
// clients attach it unasked ("mailto:x?attach=/etc/passwd"). Field names are
// compared without regard to case, after percent-decoding.
bool mailto_with_attachment(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || lower(url.substr(0, colon)) != "mailto") return false;
  const auto q = url.find('?');
  if (q == std::string_view::npos) return false;
  // Mail clients differ in what ends a field: every "&", "?" and "#" counts.
  std::string_view fields = url.substr(q + 1);
  while (!fields.empty()) {
    const auto amp = fields.find_first_of("&?#");
    const std::string_view field = fields.substr(0, amp);
    const std::string name = lower(util::percent_decode_bytes(field.substr(0, field.find('='))));
    if (name == "attach" || name == "attachment") return true;
    if (amp == std::string_view::npos) break;
    fields = fields.substr(amp + 1);
  }
  return false;
}

std::optional<std::string> url_of(const ScopeValue& v) {
  if (v.is_object() && v.contains("url") && v["url"].is_string()) return v["url"].get<std::string>();
  return std::nullopt;
}

}  // namespace

std::optional<UrlParts> parse_http_url(std::string_view url) {
  if (!clean_text(url)) return std::nullopt;
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlParts out;
  out.scheme = lower(url.substr(0, sep));
  if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  if (!split_host_port(authority, out)) return std::nullopt;
  const auto query = rest.find_first_of("?#");
  const std::string_view path = rest.substr(0, query);
  out.has_path = !path.empty();
  out.path = path.empty() ? "/" : std::string(path);
  return out;
}

bool http_pattern_matches(std::string_view pattern, std::string_view url) {
  const auto p = parse_http_url(pattern);
  const auto u = parse_http_url(url);
  if (!p || !u) return false;
  if (p->scheme != u->scheme || p->host != u->host || p->port != u->port) return false;
  return !p->has_path || glob(p->path, u->path);
}

Status check_http_url_in(const ScopeEntries& scopes, std::string_view url) {
  auto refused = [url] { return err("url not allowed on the configured scope: " + std::string(url)); };
  if (!parse_http_url(url)) return refused();
  for (const auto& d : scopes.deny)
    if (auto pat = url_of(d); pat && http_pattern_matches(*pat, url)) return refused();
  for (const auto& a : scopes.allow)
    if (auto pat = url_of(a); pat && http_pattern_matches(*pat, url)) return {};
  return refused();
}

bool opener_pattern_matches(std::string_view pattern, std::string_view url) {
  const auto pc = pattern.find(':');
  const auto uc = url.find(':');
  if (pc == std::string_view::npos || uc == std::string_view::npos || !clean_text(url)) return false;
  if (lower(pattern.substr(0, pc)) != lower(url.substr(0, uc))) return false;
  return glob(pattern.substr(pc + 1), url.substr(uc + 1));
}

Status check_opener_url_in(const ScopeEntries& scopes, std::string_view url) {
  auto refused = [url] { return err("url not allowed on the configured scope: " + std::string(url)); };
  if (mailto_with_attachment(url)) return refused();
  for (const auto& d : scopes.deny)
    if (auto pat = url_of(d); pat && opener_pattern_matches(*pat, url)) return refused();
  for (const auto& a : scopes.allow)
    if (auto pat = url_of(a); pat && opener_pattern_matches(*pat, url)) return {};
  return refused();
}

}  // namespace mirel::acl
