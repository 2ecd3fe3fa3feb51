// The store service's file names stay inside the application's data folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/authority.hpp"
#include "app/scope_folders.hpp"
#include "platform/paths.hpp"

namespace mirel::acl {
namespace {

TEST(StoreFileNames, StayInsideTheDataFolder) {
  const auto data = platform::app_paths().app_data;
  const FolderSource folders = app::scope_folders();
  // A leading dot in a name is accepted, as .settings.dat shows, and so is a subfolder.
  for (const char* name : {"settings.json", ".settings.dat", "stores/profile.json"}) {
    auto p = store_file_path(folders, name);
    ASSERT_TRUE(p.ok()) << name << ": " << p.error();
    EXPECT_EQ(*p, data / name);
  }
  using namespace std::string_literals;
  // The spelling alone decides: ./settings.json and stores/./x.json would still land inside the
  // folder, yet they are refused. The s suffix keeps all eight characters of the name with the
  // NUL; as a plain C string it would shrink to "a".
  for (const std::string& name : std::vector<std::string>{
           "", "/etc/passwd", "../settings.json", "stores/../../x.json", "./settings.json",
           "a\\..\\..\\x.json", "a\0b.json"s, "stores/./x.json"}) {
    auto p = store_file_path(folders, name);
    ASSERT_FALSE(p.ok()) << name;
    EXPECT_EQ(p.error(), "store file name not allowed: " + name);
  }
}

} // namespace
} // namespace mirel::acl
