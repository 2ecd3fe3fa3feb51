// Runs its arguments as steps, in order:
//   out:TEXT / err:TEXT   one line on standard output / error
//   hex:HEX               raw bytes on standard output
//   long:N                a line of N letters on standard output
//   argv                  every following argument as one hex line on standard output, then ends
//   state                 "sigpipe=ignored|default session=leader|member cwd=<folder>"
//   late:TEXT             a grandchild writes TEXT on standard output after this program has exited
//   exit:N                exits with N;  kill  ends by SIGTERM
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto v = a.substr(a.find(':') + 1);
    if (a.rfind("out:", 0) == 0)
      std::printf("%s\n", v.c_str());
    else if (a.rfind("err:", 0) == 0)
      std::fprintf(stderr, "%s\n", v.c_str());
    else if (a.rfind("hex:", 0) == 0) {
      for (std::size_t k = 0; k + 1 < v.size(); k += 2)
        std::putchar(static_cast<int>(std::stoul(v.substr(k, 2), nullptr, 16)));
    } else if (a.rfind("long:", 0) == 0) {
      std::printf("%s\n", std::string(std::stoul(v), 'a').c_str());
    } else if (a == "argv") {
      for (int k = i + 1; k < argc; ++k)
        std::printf("%s\n", hex(argv[k]).c_str());
      break;
    } else if (a == "state") {
      struct sigaction sa {};
      sigaction(SIGPIPE, nullptr, &sa);
      char cwd[4096] = "";
      if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
      std::printf("sigpipe=%s session=%s cwd=%s\n",
                  sa.sa_handler == SIG_IGN ? "ignored" : "default",
                  getsid(0) == getpid() ? "leader" : "member", cwd);
    } else if (a.rfind("late:", 0) == 0) {
      std::fflush(stdout);
      if (fork() == 0) {
        usleep(200 * 1000);
        std::printf("%s\n", v.c_str());
        std::fflush(stdout);
        _exit(0);
      }
    } else if (a.rfind("exit:", 0) == 0) {
      std::fflush(stdout);
      return std::atoi(v.c_str());
    } else if (a == "kill") {
      std::fflush(stdout);
      raise(SIGTERM);
    }
    std::fflush(stdout);
  }
  return 0;
}
