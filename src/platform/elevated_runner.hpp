#pragma once
// Starting a program with administrator rights ("runas", which shows the
// system's consent prompt) and waiting for it. The seam is an interface so
// the firewall command can be tested with a fake; the real runner exists on
// Windows only (platform/windows/elevated_runner.cpp).
#include <filesystem>
#include <string>
#include <vector>

namespace mirel::platform {

class ElevatedRunner {
public:
  virtual ~ElevatedRunner() = default;
  // Blocks the calling thread until the program has ended, without a time
  // limit. Answers its exit code; -1 when it was not started (a declined
  // prompt included) or its exit code could not be read.
  virtual int run_elevated_and_wait(const std::filesystem::path& program,
                                    const std::vector<std::u16string>& args, bool hide_window) = 0;
};

// The parameter string for the arguments under the Windows argument rules:
// each argument after one space; an empty one as "", one with a space, tab
// or double quote in double quotes (a double quote as \", backslashes
// doubled only before a double quote or the closing quote), any other one
// unchanged. Unpaired surrogates become U+FFFD. No arguments: empty.
std::u16string build_parameter_string(const std::vector<std::u16string>& args);

#if defined(_WIN32)
// ShellExecuteExW with the verb "runas".
class ShellElevatedRunner final : public ElevatedRunner {
public:
  int run_elevated_and_wait(const std::filesystem::path& program,
                            const std::vector<std::u16string>& args, bool hide_window) override;
};
#endif

} // namespace mirel::platform
