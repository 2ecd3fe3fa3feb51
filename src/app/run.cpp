#include "app/run.hpp"

#include <cstdio>

namespace mirel::app {

int run() {
  std::fprintf(stderr, "error while running application: no desktop shell in this build\n");
  return 101;
}

}  // namespace mirel::app
