// libFuzzer entry for the replay reader: any bytes, both variants, and the
// first-message reader. A crash, a sanitizer report or a hang is a fault.
#include <cstddef>
#include <cstdint>
#include <span>

#include "replay_stream/replay_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  using namespace mirel::replay_stream;
  (void)validate_replay_bytes(bytes, false);
  (void)summarize_replay_bytes(bytes, true);
  (void)read_replay_settings_bytes(bytes);
  return 0;
}
