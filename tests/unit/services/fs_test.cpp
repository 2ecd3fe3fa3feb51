/*
 * Checks the file service's answers against real files in a temporary folder, with a permission
 * callback written here instead of the real one. Each test builds its service through make(),
 * which also takes the offload that decides where reads run. The first two tests use handle() and
 * look at returned values or error texts. The last uses call() with responders, so it can see
 * whether an answer came at once or only after a queued job ran.
 */
#include "services/fs/fs_service.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "support/recording_responder.hpp"
#include "support/temp_folder.hpp"
#include "util/base64.hpp"

namespace mirel::services::fs {
namespace {
namespace stdfs = std::filesystem;

// Stands in for the permission set: reads anywhere below `root_`, writes only
// below `root_/replays`.
class FsServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder must exist first, because an ofstream creates the file but no missing parents.
    stdfs::create_directories(root_ / "replays" / "game");
    // The length 4 is needed because the first byte is zero: built from the bare literal, the
    // string would stop there and be empty.
    std::ofstream(root_ / "replays" / "game" / "a.flyr", std::ios::binary)
        << std::string("\x00\xFFRP", 4);
  }

  // The callback captures the fixture, so a service made here must not outlive the test body.
  FsService make(Offload offload = {}) {
    return FsService(
        [this](std::string_view key, const stdfs::path& p, acl::FsAccess a) -> Status {
          // Recorded before the decision, so refused calls are listed too.
          calls_.push_back(std::string(key));
          auto under = [&](const stdfs::path& base) {
            // Compares path text only, after folding dots. Below root_/replays, game/a.flyr stays
            // "game/a.flyr" and passes, while root_/settings.json becomes "../settings.json" and
            // is refused. An empty result means the two paths cannot be related.
            auto rel = p.lexically_normal().lexically_relative(base);
            return !rel.empty() && *rel.begin() != "..";
          };
          // Access of a kind other than Read gets the narrower folder.
          bool ok = a == acl::FsAccess::Read ? under(root_) : under(root_ / "replays");
          if (!ok) return err("forbidden path: " + p.string());
          return {};
        },
        std::move(offload));
  }
  mirel::testing::TempFolder tmp_;
  // Initialised from tmp_, so it has to be declared after it.
  const stdfs::path root_ = tmp_.path();
  std::vector<std::string> calls_;
};

TEST_F(FsServiceTest, ReadWriteRemoveInsideTheScopes) {
  auto s = make();
  auto file = (root_ / "replays" / "game" / "a.flyr").string();
  auto read = s.handle("read_file", {{"path", file}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(util::base64_decode(read->get<std::string>()), std::string("\x00\xFFRP", 4));
  EXPECT_EQ(calls_.back(), "plugin:fs|read_file");

  auto out = (root_ / "replays" / "game" / "b.flyr").string();
  std::string bytes(70000, '\0');
  // The cast keeps the low byte. As 7 is odd, each run of 256 bytes holds all byte values, zero
  // included.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(s.handle("write_file", {{"path", out}, {"data", util::base64_encode(bytes)}}).ok());
  EXPECT_EQ(util::base64_decode(s.handle("read_file", {{"path", out}})->get<std::string>()), bytes);
  EXPECT_EQ(*s.handle("exists", {{"path", out}}), true);
  EXPECT_EQ((*s.handle("stat", {{"path", out}}))["size"], 70000);
  auto listing = *s.handle("read_dir", {{"path", (root_ / "replays" / "game").string()}});
  // The file from SetUp and the one just written.
  EXPECT_EQ(listing.size(), 2u);
  ASSERT_TRUE(s.handle("remove", {{"path", out}}).ok());
  EXPECT_EQ(*s.handle("exists", {{"path", out}}), false);
}

TEST_F(FsServiceTest, RefusalsAndFailures) {
  auto s = make();
  const std::string outside = (root_.parent_path() / "elsewhere.txt").string();
  const std::string not_replays = (root_ / "settings.json").string();
  struct Case {
    std::string command;
    Json args;
    std::string error_prefix;
  };
  const std::vector<Case> cases = {
      {"read_file", {{"path", outside}}, "forbidden path: " + outside},
      {"write_file", {{"path", not_replays}, {"data", "eA=="}}, "forbidden path: " + not_replays},
      {"remove", {{"path", not_replays}}, "forbidden path: " + not_replays},
      {"remove",
       {{"path", (root_ / "replays" / "game").string()}, {"recursive", true}},
       "forbidden path: "},
      {"mkdir", {{"path", (root_ / "replays" / "new").string()}}, "forbidden path: "},
      {"write_file",
       {{"path", (root_ / "replays" / "x.flyr").string()}, {"data", "not base64!"}},
       "invalid args `data` for command `write_file`"},
      {"write_file",
       {{"path", (root_ / "replays" / "missing" / "x.flyr").string()}, {"data", "eA=="}},
       "failed to open file at path: "},
      {"read_file",
       {{"path", (root_ / "replays" / "none").string()}},
       "failed to open file at path: "},
      {"read_file", {{"path", (root_ / "replays").string()}}, "failed to read file at path: "},
      {"read_file", Json::object(), "invalid args `path` for command `read_file`"},
      {"watch", {{"path", "/x"}}, "command plugin:fs|watch is not supported by this shell"},
  };
  for (const auto& c : cases) {
    auto r = s.handle(c.command, c.args);
    // Stops here on an unexpected success, as the next line reads the error.
    ASSERT_FALSE(r.ok()) << c.command << " " << c.args.dump();
    // A match at position 0 means "starts with"; the rest of the text may vary.
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
  }
  // The refused recursive remove must have left the folder's content alone.
  EXPECT_TRUE(stdfs::exists(root_ / "replays" / "game" / "a.flyr"));
  EXPECT_FALSE(stdfs::exists(root_ / "replays" / "new"));
}

// A read may take long (a large file, a slow disk): the call is checked on
// the calling (main) thread and read by a job of the offload, which answers.
TEST_F(FsServiceTest, ReadsRunAsJobsOfTheOffload) {
  std::vector<std::function<void()>> jobs;
  // Jobs are only stored, so the test chooses when the read happens.
  auto s = make([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
  const CallContext ctx{"main", [](const std::string&, const Json&) {}};
  const auto file = (root_ / "replays" / "game" / "a.flyr").string();
  auto read = mirel::testing::make_responder();
  s.call("read_file", {{"path", file}}, ctx, read);
  EXPECT_FALSE(read->peek().has_value());
  ASSERT_EQ(jobs.size(), 1u);
  jobs[0]();
  EXPECT_EQ(util::base64_decode(Json::parse(read->peek()->text).get<std::string>()),
            std::string("\x00\xFFRP", 4));

  // Refusals and argument errors are answered at once, without a job.
  const std::string outside = (root_.parent_path() / "elsewhere.txt").string();
  auto refused = mirel::testing::make_responder();
  s.call("read_text_file", {{"path", outside}}, ctx, refused);
  EXPECT_EQ(refused->peek()->text, "forbidden path: " + outside);
  auto no_path = mirel::testing::make_responder();
  s.call("read_file", Json::object(), ctx, no_path);
  EXPECT_FALSE(no_path->peek()->ok);
  // Other commands stay on the calling thread.
  auto exists = mirel::testing::make_responder();
  s.call("exists", {{"path", file}}, ctx, exists);
  EXPECT_EQ(exists->peek()->text, "true");
  // Still only the job of the first read: neither the refusal, the missing argument nor "exists"
  // queued another.
  EXPECT_EQ(jobs.size(), 1u);
}

} // namespace
} // namespace mirel::services::fs
