/*
 * Checks the MIME type chosen for an asset key, with application/octet-stream for keys whose
 * extension is absent or unknown.
 */
#include "assets/mime.hpp"

#include <gtest/gtest.h>

namespace mirel::assets {
namespace {

TEST(MimeTable, ByExtensionOfTheKey) {
  // /dir.js/file has its dot in a folder name, so only the last path segment may supply the
  // extension. /UPPER.PNG shows that case is ignored.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/_app/immutable/entry/start.BxQ-1_a.js", "text/javascript"},
      {"/_app/immutable/assets/0.abc.css", "text/css"},
      {"/_app/immutable/assets/gb.abc.svg", "image/svg+xml"},
      {"/_app/version.json", "application/json"},
      {"/favicon.png", "image/png"},
      {"/UPPER.PNG", "image/png"},
      {"/a b.txt", "text/plain"},
      {"/font.woff2", "font/woff2"},
      {"/no_extension", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/file.unknown", "application/octet-stream"},
  };
  for (const auto& [key, mime] : cases)
    EXPECT_EQ(mime_for_key(key), mime) << key;
}

} // namespace
} // namespace mirel::assets
