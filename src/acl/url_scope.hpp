#pragma once
// URL scopes of the http service and the opener. An http pattern such as
// "https://host/*" is compared on scheme, host (case-insensitive), port (the
// scheme's default when absent) and path ("*" matches any run of characters;
// a pattern without a path admits every path). Query and fragment are not
// part of the comparison.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl/authority.hpp"

namespace mirel::acl {

struct UrlParts {
  std::string scheme; // lower case
  std::string host;   // lower case, brackets kept for IPv6
  int port = 0;       // explicit or the scheme's default
  std::string path;   // "/" when empty
  bool has_path = false;
};

// Parses an absolute http/https URL; nullopt for anything else, and for text
// with white space, control characters or backslashes.
std::optional<UrlParts> parse_http_url(std::string_view url);

bool http_pattern_matches(std::string_view pattern, std::string_view url);

// The check behind check_http_url, over the given scope entries ({"url": ...}).
Status check_http_url_in(const ScopeEntries& scopes, std::string_view url);

// Opener patterns ("mailto:*", "https://*"): the scheme compared
// case-insensitively, the rest by "*" globbing.
bool opener_pattern_matches(std::string_view pattern, std::string_view url);
Status check_opener_url_in(const ScopeEntries& scopes, std::string_view url);

} // namespace mirel::acl
