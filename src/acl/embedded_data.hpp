#pragma once
// The permission data compiled into the program (config/acl/*.json).
#include <string_view>

namespace mirel::acl::data {

extern const std::string_view kCoreCatalogue;    // core and plugin namespaces
extern const std::string_view kFsCatalogue;      // the fs namespace, in rule form
extern const std::string_view kMainWindowGrants; // ordered grant list of window `main`

} // namespace mirel::acl::data
