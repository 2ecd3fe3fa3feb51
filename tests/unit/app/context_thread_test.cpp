// The application context is built on a thread of its own: its name and
// stack, and the start-up messages when the thread or the construction fails.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/context.hpp"
#include "util/log.hpp"

namespace mirel::app {
namespace {

const assets::AssetTable kNoAssets{};

// Threads get 1 MiB unless they ask for more, so the 8 MiB cannot come from
// the process's default (which is often 8 MiB itself).
class SmallDefaultStack {
public:
  SmallDefaultStack() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 1u << 20);
    pthread_setattr_default_np(&small);
    pthread_attr_destroy(&small);
  }
  ~SmallDefaultStack() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }

private:
  pthread_attr_t saved_;
};

TEST(ContextThread, BuildsTheContextOnANamedThreadWithAnEightMiBStack) {
  const SmallDefaultStack small_default;
  std::string name;
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  auto ctx = build_context_on_large_stack(
      kNoAssets, kNoAssets, [&](const assets::AssetTable& a, const assets::AssetTable& i) {
        char buf[16] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        other_thread = !pthread_equal(pthread_self(), caller);
        return build_generated_context(a, i);
      });
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(name, "gen-app-context");
  EXPECT_GE(stack, 8u * 1024u * 1024u);
  EXPECT_EQ((*ctx)->config.window.title, "Mirel Lobby");
  EXPECT_EQ((*ctx)->assets.size(), 0u); // the set it was given, unchanged
}

TEST(ContextThread, AConstructionThatFailsGivesTheFixedMessage) {
  const std::pair<ContextBuilder, std::vector<std::string>> failing[] = {
      {[](const assets::AssetTable&, const assets::AssetTable&) -> std::unique_ptr<AppContext> {
         throw std::runtime_error("bad constant");
       },
       {"constructing the application context threw: bad constant"}},
      {[](const assets::AssetTable&, const assets::AssetTable&) -> std::unique_ptr<AppContext> {
         throw 7;
       },
       {"constructing the application context threw: an exception of no standard type"}},
      {[](const assets::AssetTable&, const assets::AssetTable&) -> std::unique_ptr<AppContext> {
         return nullptr;
       },
       {}},
  };
  for (const auto& [build, logged] : failing) {
    // The start-up prints the error as its one line: nothing else may reach
    // standard error on the way. The cause is kept in the log file.
    const log::Capture capture;
    ::testing::internal::CaptureStderr();
    auto ctx = build_context_on_large_stack(kNoAssets, kNoAssets, build);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(ctx.ok());
    EXPECT_EQ(ctx.error(), "the generated application context failed during its creation");
    EXPECT_EQ(capture.messages(), logged);
  }
}

// The process's address space is capped just above what it uses, so the 8 MiB
// stack cannot be mapped (in a child process: the cap stays there).
TEST(ContextThreadDeathTest, AThreadThatCannotBeCreatedGivesTheMessageWithTheOsError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        rlimit cap{};
        getrlimit(RLIMIT_AS, &cap);
        cap.rlim_cur = used + 2u * 1024u * 1024u;
        setrlimit(RLIMIT_AS, &cap);
        auto ctx = build_context_on_large_stack(kNoAssets, kNoAssets);
        std::fprintf(stderr, "%s\n", ctx.ok() ? "built" : ctx.error().c_str());
        std::fflush(stderr);
        _exit(ctx.ok() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "unable to create thread with 8MiB stack: [A-Z].+");
}

} // namespace
} // namespace mirel::app
