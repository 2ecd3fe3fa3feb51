/*
 * Asks the update server about a newer version and turns its answer into an offer, an empty result
 * or an error. check_for_update fills the endpoint, checks the URL and fetches it;
 * parse_update_answer judges status, fields and version without any network use. An empty optional
 * means there is nothing to install, which is a success.
 */
#include "services/updater/update_check.hpp"

#include <nlohmann/json.hpp>

#include "util/semver.hpp"

namespace mirel::services::updater {
namespace {

constexpr size_t kMaxAnswerBytes = 1 << 20;

// A missing field and one of another type both give an empty string, so they never spoil an offer.
std::string optional_text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

Result<std::optional<UpdateOffer>> parse_update_answer(const HttpAnswer& answer,
                                                       const std::string& current_version) {
  if (answer.status == 204) return std::optional<UpdateOffer>();
  if (answer.status != 200)
    return err("the update server answered status " + std::to_string(answer.status));
  // Exceptions are turned off: malformed JSON yields a discarded value, which the object test
  // below rejects too.
  auto j = nlohmann::json::parse(answer.body, nullptr, false);
  if (!j.is_object()) return err("the update server's answer is not a JSON object");
  for (const char* key : {"version", "url", "signature"})
    if (!j.contains(key) || !j[key].is_string())
      return err(std::string("the update server's answer has no text field ") + key);
  UpdateOffer offer{j["version"].get<std::string>(), optional_text(j, "pub_date"),
                    optional_text(j, "notes"), j["url"].get<std::string>(),
                    j["signature"].get<std::string>()};
  auto offered = util::parse_semver(offer.version);
  if (!offered)
    return err("the update server's version is not a semantic version: " + offer.version);
  auto current = util::parse_semver(current_version);
  if (!current) return err("the running version is not a semantic version: " + current_version);
  // Equal or older versions count as no update: running 1.4.0, an offered 1.4.0 or 1.3.9 gives
  // nothing and 1.5.0 goes on. The package URL is checked only after this, so it matters only for
  // a real offer.
  if (!(*offered > *current)) return std::optional<UpdateOffer>();
  if (auto ok = check_update_url(offer.url); !ok) return err(ok.error());
  return std::optional<UpdateOffer>(std::move(offer));
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdateSettings& settings) {
  std::string url =
      fill_endpoint(settings.endpoint, settings.target, settings.arch, settings.current_version);
  // The check runs on the filled URL, the one actually requested.
  if (auto ok = check_update_url(url); !ok) return err(ok.error());
  auto answer = http_get(url, settings.check_timeout, kMaxAnswerBytes);
  if (!answer) return err(answer.error());
  return parse_update_answer(*answer, settings.current_version);
}

} // namespace mirel::services::updater
