// The restart hook of the process service starts the program path recorded
// at start-up, also after an update renamed a new file over it, and never
// /proc/self/exe (here that would be this test program).
#include "services/process/process_service.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace mirel::services::process {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A program that writes `tag`, its own path and its arguments to `record`.
void write_stub(const fs::path& at, const std::string& tag, const fs::path& record) {
  testing::write_file(at, "#!/bin/sh\nprintf '%s\\n' '" + tag + "' \"$0\" \"$@\" > '" +
                              record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" +
                              record.string() + "'\n");
  fs::permissions(at, fs::perms::owner_all);
}

std::string wait_for(const fs::path& file) {
  for (int i = 0; i < 200 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return testing::read_file(file);
}

TEST(ProcessRestart, StartsTheRecordedPathEvenAfterItWasReplaced) {
  TempFolder tmp;
  const fs::path program = tmp / "app" / "mirel-lobby";
  const fs::path record = tmp / "restarted";
  write_stub(program, "old", record);
  ProcessHooks hooks = real_process_hooks(nullptr, program);

  // The update's install step: the new file is renamed over the old one.
  write_stub(tmp / "app" / ".staged", "new", record);
  fs::rename(tmp / "app" / ".staged", program);

  ASSERT_TRUE(hooks.start_new_instance().ok());
  EXPECT_EQ(wait_for(record), "new\n" + program.string() + "\n");
}

TEST(ProcessRestart, AnUnknownOrMissingProgramIsAnError) {
  EXPECT_EQ(real_process_hooks(nullptr, {}).start_new_instance().error(),
            "failed to restart: the program's path is unknown");
  TempFolder tmp;
  const fs::path gone = tmp / "mirel-lobby";
  EXPECT_EQ(real_process_hooks(nullptr, gone).start_new_instance().error(),
            "failed to restart: " + gone.string() + ": No such file or directory");
}

} // namespace
} // namespace mirel::services::process
