/*
 * Runs download_to_file against a fake HTTP server and judges it by the returned status text, the
 * file at the destination, the hidden partial folder beside it and the progress events. A test
 * registers a route, then calls fetch, which fills in the fixture's destination, game name and
 * key; tests that need another URL or options for another file call download_to_file directly.
 * Events pass from the AppHandle's emitter into a recorder and are read after the call has
 * returned. The rule behind the failure tests is that a broken transfer must not leave anything at
 * the destination.
 */
#include "roms/download.hpp"

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "roms/partial_file.hpp"
#include "support/event_recorder.hpp"
#include "support/temp_folder.hpp"
#include "util/log.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;
using fakes::HttpRoute;
using fakes::HttpServer;
using testing::TempFolder;

// A missing folder counts as empty, because a download may fail before it is made and fs::is_empty
// reports an error for a path that does not exist.
bool partial_folder_empty(const fs::path& folder) {
  const fs::path hidden = folder / kPartialDirName;
  return !fs::exists(hidden) || fs::is_empty(hidden);
}

// Declaration order matters here: dest_ is built from tmp_, and app_ takes its emitter from
// events_, so both sources must be constructed first and destroyed last.
class DownloadTest : public ::testing::Test {
protected:
  Status fetch(const std::string& path, const DownloadOptions& options = {}) {
    return download_to_file(app_, server_.url(path), dest_, "Game", "flycast_game", options);
  }
  HttpServer server_;
  TempFolder tmp_;
  // The fixture does not create the "roms" parent, so a successful fetch also shows that the
  // download makes it.
  fs::path dest_ = tmp_ / "roms" / "game.zip";
  testing::EventRecorder events_; // every event the download emits
  core::AppHandle app_{.emit = events_.emitter()};
};

TEST_F(DownloadTest, WritesTheBodyAndReportsProgressInOrder) {
  // 3,145,745 bytes, an odd number, so the body cannot end exactly on the boundary of a
  // power-of-two buffer.
  const uint64_t size = 3 * 1024 * 1024 + 17;
  server_.route("/game.zip", HttpRoute{.generated_size = size});
  ASSERT_TRUE(fetch("/game.zip").ok());
  EXPECT_EQ(testing::read_file(dest_), HttpServer::pattern(size));
  ASSERT_FALSE(events_.events().empty());
  uint64_t last = 0;
  for (const auto& [name, p] : events_.events()) {
    EXPECT_EQ(name, "download-progress");
    // The first 51 characters stop inside the file name, at "game.zi". Comparing dumped text
    // instead of single fields also pins the key order game, key, file, which ordered_json
    // preserves.
    EXPECT_EQ(p.dump().substr(0, 51), R"({"game":"Game","key":"flycast_game","file":"game.zi)");
    // Strictly greater, starting from 0: an event with no bytes, or a repeated final figure, would
    // fail.
    EXPECT_GT(p["downloaded"].get<uint64_t>(), last);
    last = p["downloaded"].get<uint64_t>();
    EXPECT_EQ(p["total"], size);
  }
  EXPECT_EQ(last, size);
  EXPECT_EQ(server_.requests("/game.zip"), 1);
  EXPECT_TRUE(partial_folder_empty(dest_.parent_path()));
}

TEST_F(DownloadTest, WithoutContentLengthTotalIsZero) {
  // An unknown length is reported as total 0, while "downloaded" still counts up to the real
  // 200,000 bytes.
  server_.route("/game.zip", HttpRoute{.body = std::string(200000, 'x'), .content_length = false});
  ASSERT_TRUE(fetch("/game.zip").ok());
  EXPECT_EQ(fs::file_size(dest_), 200000u);
  ASSERT_FALSE(events_.events().empty());
  for (const auto& [name, p] : events_.events())
    EXPECT_EQ(p["total"], 0);
  EXPECT_EQ(events_.events().back().payload["downloaded"], 200000);
}

// No bytes arrive, so there is nothing to report, yet the empty file must still be put in place.
TEST_F(DownloadTest, EmptyBodyGivesAnEmptyFileAndNoEvent) {
  server_.route("/game.zip", HttpRoute{});
  ASSERT_TRUE(fetch("/game.zip").ok());
  EXPECT_TRUE(fs::is_regular_file(dest_));
  EXPECT_EQ(fs::file_size(dest_), 0u);
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(DownloadTest, NotFoundFailsWithTheReasonPhraseAndCreatesNoFile) {
  server_.route("/game.zip", HttpRoute{.status = 404, .body = "missing here"});
  Status s = fetch("/game.zip");
  // The message carries the status and its phrase but nothing of the response body "missing here".
  EXPECT_EQ(s.error(),
            "download failed for '" + server_.url("/game.zip") + "': HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_TRUE(events_.events().empty());
  EXPECT_TRUE(partial_folder_empty(dest_.parent_path()));
}

// Existence alone decides: an empty file and a folder both count as already downloaded, whatever
// the server would have sent.
TEST_F(DownloadTest, ExistingFileOrFolderIsSkippedWithoutARequest) {
  server_.route("/game.zip", HttpRoute{.body = "new"});
  for (bool folder : {false, true}) {
    // Does nothing on the first pass; on the second it removes the file so that a folder can take
    // its place.
    fs::remove_all(dest_);
    if (folder)
      fs::create_directories(dest_);
    else
      testing::write_file(dest_, "");
    // Created inside the loop so that back() is a line logged in this pass.
    log::Capture capture;
    ASSERT_TRUE(fetch("/game.zip").ok());
    EXPECT_EQ(capture.messages().back(),
              "skipping 'flycast_game' — already exists at '" + dest_.string() + "'");
  }
  EXPECT_EQ(server_.total_requests(), 0);
}

TEST_F(DownloadTest, ConnectionClosedMidBodyLeavesNothingAtTheDestination) {
  // The server stops 60,000 bytes short of the body's 100,000, which must not pass for a normal
  // end.
  server_.route("/game.zip", HttpRoute{.body = std::string(100000, 'y'), .close_after = 40000});
  Status s = fetch("/game.zip");
  // rfind with position 0 can match only at index 0, so this is a prefix test. The text after the
  // prefix is left open, being the reason given for the broken transfer.
  EXPECT_EQ(s.error().rfind("failed to read chunk from '" + server_.url("/game.zip") + "': ", 0),
            0u)
      << s.error();
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_TRUE(partial_folder_empty(dest_.parent_path()));
}

TEST_F(DownloadTest, TimeLimitCoversTheBody) {
  // The head and 1,000 of 50,000 bytes arrive, then nothing, so the 300 ms limit can run out only
  // while the body is being read. The "failed to read chunk" prefix confirms that stage.
  server_.route("/game.zip", HttpRoute{.body = std::string(50000, 'z'), .stall_after = 1000});
  Status s = fetch("/game.zip", DownloadOptions{.time_limit = std::chrono::milliseconds(300)});
  // Lets go of the route that is still holding back its body, once the client has given up.
  server_.release();
  EXPECT_EQ(s.error().rfind("failed to read chunk from '" + server_.url("/game.zip") + "': ", 0),
            0u)
      << s.error();
  EXPECT_FALSE(fs::exists(dest_));
}

// The stall limit, test-sized to 1 s: a server that never sends its head,
// one whose body stops, and one that trickles for ever below 1,024 bytes/s.
TEST_F(DownloadTest, AStalledTransferEndsWithTheStallText) {
  using namespace std::chrono_literals;
  const std::string url = server_.url("/game.zip");
  struct Case {
    const char* name;
    HttpRoute route;
    std::string error;
  };
  // The prefix shows the stage: "failed to download" until the head has arrived, "failed to read
  // chunk" after it. The endless route sends 100 bytes every 200 ms, about 500 bytes/s, so data
  // keeps coming but stays under the limit; a check that was reset by any received byte would
  // never fire.
  const Case cases[] = {
      {"before the head",
       {.body = "x", .hold = true},
       "failed to download '" + url + "': stalled for 1 s"},
      {"in the body",
       {.body = std::string(50000, 'z'), .stall_after = 1000},
       "failed to read chunk from '" + url + "': stalled for 1 s"},
      {"endless",
       {.content_length = false, .trickle_bytes = 100, .trickle_every = 200ms},
       "failed to read chunk from '" + url + "': stalled for 1 s"},
  };
  for (const auto& c : cases) {
    server_.route("/game.zip", c.route);
    EXPECT_EQ(fetch("/game.zip", DownloadOptions{.stall_time = 1s}).error(), c.error) << c.name;
    EXPECT_FALSE(fs::exists(dest_)) << c.name;
    EXPECT_TRUE(partial_folder_empty(dest_.parent_path())) << c.name;
  }
  // Released only after the loop, since releasing earlier could let a stalled route finish before
  // its limit was reached.
  server_.release();
}

TEST_F(DownloadTest, ThrottledProgressStillEndsWithTheFinalFigure) {
  // An interval longer than any transfer here: the first chunk's event, then
  // the last chunk's; a body of one chunk has one event.
  const DownloadOptions hourly{.progress_interval = std::chrono::hours(1)};
  const uint64_t size = 3 * 1024 * 1024 + 17;
  server_.route("/big.zip", HttpRoute{.generated_size = size});
  ASSERT_TRUE(download_to_file(app_, server_.url("/big.zip"), dest_, "Game", "k", hourly).ok());
  ASSERT_EQ(events_.events().size(), 2u);
  // Less than the full size proves that the body took more than one chunk, so the two events are
  // really the first and the last.
  EXPECT_LT(events_.events()[0].payload["downloaded"].get<uint64_t>(), size);
  EXPECT_EQ(events_.events()[1].payload["downloaded"], size);

  // The recorder keeps events across calls, so the large file's two must go before the small
  // file's are counted.
  events_.clear();
  server_.route("/small.zip", HttpRoute{.body = "abc"});
  // A new destination is needed: dest_ now exists, and a second download to it would be skipped
  // without any event.
  const auto small = tmp_ / "small.zip";
  ASSERT_TRUE(download_to_file(app_, server_.url("/small.zip"), small, "Game", "k", hourly).ok());
  ASSERT_EQ(events_.events().size(), 1u);
  EXPECT_EQ(events_.events()[0].payload["downloaded"], 3);
}

// Both heads use bare line feeds. Following the redirect shows that Location was read correctly,
// and a total of 7, the length of "payload", shows that Content-Length was too.
TEST_F(DownloadTest, HeadLinesEndingInABareLineFeedAreRead) {
  server_.route("/old.zip", HttpRoute{.status = 302, .location = "/game.zip", .bare_lf = true});
  server_.route("/game.zip", HttpRoute{.body = "payload", .bare_lf = true});
  Status s = fetch("/old.zip");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(testing::read_file(dest_), "payload");
  ASSERT_EQ(events_.events().size(), 1u);
  EXPECT_EQ(events_.events()[0].payload["total"], 7);
}

TEST_F(DownloadTest, NoConnectionFailsBeforeTheHead) {
  // The test relies on nothing listening on loopback port 1, so the connection itself fails and no
  // head is ever read.
  const std::string url = "http://127.0.0.1:1/game.zip";
  Status s = download_to_file(app_, url, dest_, "Game", "k");
  EXPECT_EQ(s.error().rfind("failed to download '" + url + "': ", 0), 0u) << s.error();
}

TEST_F(DownloadTest, RedirectsAreFollowedUpToTen) {
  // Builds the chain /r0 to /r11. Starting at /r1 there are ten redirects (/r1 to /r10) before the
  // body; starting at /r0 there are eleven, one too many.
  for (int i = 0; i < 11; ++i) {
    server_.route("/r" + std::to_string(i),
                  HttpRoute{.status = 302, .location = "/r" + std::to_string(i + 1)});
  }
  server_.route("/r11", HttpRoute{.body = "done"});
  Status ten = fetch("/r1"); // ten redirects
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(testing::read_file(dest_), "done");
  // Without this the second fetch would find the file, skip the download and succeed.
  fs::remove(dest_);
  EXPECT_EQ(fetch("/r0").error(),
            "failed to download '" + server_.url("/r0") + "': too many redirects");
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(DownloadTest, OnlyHttpAndHttpsAreFetched) {
  server_.route("/to-file", HttpRoute{.status = 301, .location = "file:///etc/passwd"});
  // The scheme is checked again after a redirect, and the error names the URL first asked for, not
  // the redirect's target.
  EXPECT_EQ(fetch("/to-file").error(),
            "failed to download '" + server_.url("/to-file") + "': unsupported URL scheme");
  for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://h/x"}) {
    EXPECT_EQ(download_to_file(app_, url, dest_, "Game", "k").error(),
              "failed to download '" + url + "': unsupported URL scheme");
  }
  EXPECT_FALSE(fs::exists(dest_));
}

// The second argument says whether the hop comes from https. Only https to http is refused, and
// the scheme is compared without regard to case.
TEST(DownloadHop, HttpsIsNeverFollowedByHttp) {
  EXPECT_TRUE(check_url_hop("http://h/a", false).ok());
  EXPECT_TRUE(check_url_hop("https://h/a", true).ok());
  EXPECT_TRUE(check_url_hop("HTTPS://h/a", true).ok());
  EXPECT_EQ(check_url_hop("http://h/a", true).error(), "redirect from https to http refused");
  EXPECT_EQ(check_url_hop("HTTP://h/a", true).error(), "redirect from https to http refused");
}

TEST_F(DownloadTest, ParentThatIsAFileFailsToBeCreated) {
  // A file sits where the destination's parent must be, so creating the folder fails with ENOTDIR,
  // 20 on Linux. No route is registered because the failure comes before any request.
  testing::write_file(tmp_ / "roms", "a file");
  Status s = fetch("/game.zip");
  EXPECT_EQ(s.error(), "failed to create directory '" + (tmp_ / "roms").string() +
                           "': Not a directory (os error 20)");
}

TEST_F(DownloadTest, AnEmitterThatThrowsDoesNotStopTheDownload) {
  server_.route("/game.zip", HttpRoute{.body = "abc"});
  // Throws for each event; the exception must be caught around the emitter, or it would end a
  // transfer that is otherwise fine.
  app_.emit = [](const std::string&, const nlohmann::ordered_json&) {
    throw std::runtime_error("window closed");
  };
  ASSERT_TRUE(fetch("/game.zip").ok());
  EXPECT_EQ(testing::read_file(dest_), "abc");
}

TEST_F(DownloadTest, StaleTemporaryFilesAreSweptButLiveOnesKept) {
  const fs::path folder = dest_.parent_path();
  testing::write_file(folder / kPartialDirName / "stale.part", "half");
  // Created before the fetch so that its temporary file lies beside the stale one when the sweep
  // runs. The difference is that a live PartialFile object still owns it.
  auto live = PartialFile::create(folder / "other.bin");
  ASSERT_TRUE(live.ok());
  server_.route("/game.zip", HttpRoute{.body = "abc"});
  ASSERT_TRUE(fetch("/game.zip").ok());
  EXPECT_FALSE(fs::exists(folder / kPartialDirName / "stale.part"));
  EXPECT_TRUE(fs::exists(live->temp_path()));
  // Committing after the sweep proves that the live file stayed usable: its temporary file goes
  // and other.bin appears.
  EXPECT_TRUE(live->commit().ok());
  EXPECT_FALSE(fs::exists(live->temp_path()));
  EXPECT_TRUE(fs::exists(folder / "other.bin"));
}

} // namespace
} // namespace mirel::roms
