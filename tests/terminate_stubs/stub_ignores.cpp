// Ignores the close request (SIGTERM); only SIGKILL ends it.
#include <csignal>
#include <unistd.h>

int main() {
  std::signal(SIGTERM, SIG_IGN);
  for (;;)
    pause();
}
