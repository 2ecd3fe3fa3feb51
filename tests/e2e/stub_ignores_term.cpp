// A stand-in emulator that ignores the close request (SIGTERM), so that
// `terminate_emulator` keeps a task busy for seconds.
#include <csignal>
#include <unistd.h>

int main() {
  std::signal(SIGTERM, SIG_IGN);
  for (;;)
    pause();
}
