#include "acl/url_scope.hpp"

#include <charconv>
#include <memory>

#include <curl/curl.h>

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

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out = text;
  curl_free(text);
  return out;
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
  if (v.is_object() && v.contains("url") && v["url"].is_string())
    return v["url"].get<std::string>();
  return std::nullopt;
}

} // namespace

// Read by libcurl's URL parser, the one that reads the request's URL, so the
// scope judges the scheme, host, port and path that the request will use
// (dot segments removed, user information left out).
std::optional<UrlParts> parse_http_url(std::string_view url) {
  if (!clean_text(url)) return std::nullopt;
  Url u(curl_url(), curl_url_cleanup);
  const std::string text(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts out;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  auto port = url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = url_part(u.get(), CURLUPART_PATH);
  if (!scheme || !host || !port || !path) return std::nullopt;
  out.scheme = lower(*scheme);
  if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
  // A zone id or a percent-encoded host names no host of a scope.
  if (host->empty() || host->find('%') != std::string::npos || url_part(u.get(), CURLUPART_ZONEID))
    return std::nullopt;
  out.host = lower(*host);
  auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), out.port);
  if (ec != std::errc{} || end != port->data() + port->size() || out.port < 1 || out.port > 65535)
    return std::nullopt;
  out.path = path->empty() ? "/" : *path;
  // Whether the text gives a path at all ("https://host" admits every path).
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view rest = url.substr(sep + 3);
  out.has_path = rest.substr(0, rest.find_first_of("?#")).find('/') != std::string_view::npos;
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
  auto refused = [url] {
    return err("url not allowed on the configured scope: " + std::string(url));
  };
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
  if (pc == std::string_view::npos || uc == std::string_view::npos || !clean_text(url))
    return false;
  if (lower(pattern.substr(0, pc)) != lower(url.substr(0, uc))) return false;
  return glob(pattern.substr(pc + 1), url.substr(uc + 1));
}

Status check_opener_url_in(const ScopeEntries& scopes, std::string_view url) {
  auto refused = [url] {
    return err("url not allowed on the configured scope: " + std::string(url));
  };
  if (mailto_with_attachment(url)) return refused();
  for (const auto& d : scopes.deny)
    if (auto pat = url_of(d); pat && opener_pattern_matches(*pat, url)) return refused();
  for (const auto& a : scopes.allow)
    if (auto pat = url_of(a); pat && opener_pattern_matches(*pat, url)) return {};
  return refused();
}

} // namespace mirel::acl
