// Stands in for the new program of an update package: when it is started it
// writes the path of its own file and its arguments, one per line, to
// $MIREL_STUB_DIR/restarted (through a temporary name, so a reader never
// sees half a file), then ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* dir = std::getenv("MIREL_STUB_DIR");
  if (!dir) return 2;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 3;
  self[n] = '\0';
  const std::string file = std::string(dir) + "/restarted";
  FILE* out = std::fopen((file + ".tmp").c_str(), "w");
  if (!out) return 4;
  std::fprintf(out, "%s\n", self);
  for (int i = 1; i < argc; ++i)
    std::fprintf(out, "%s\n", argv[i]);
  std::fclose(out);
  return std::rename((file + ".tmp").c_str(), file.c_str()) == 0 ? 0 : 5;
}
