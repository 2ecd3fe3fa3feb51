/*
 * Converts between bytes and standard padded base64 through libsodium; decoding is strict and
 * gives no value for malformed text.
 */
#include "util/base64.hpp"

#include <sodium.h>

namespace mirel::util {

std::string base64_encode(std::string_view bytes) {
  const size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0'); // includes the terminating NUL
  sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // Three bytes need len 5, four characters and the NUL, which is cut here.
  out.resize(len - 1);
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium accepts trailing characters, so the end must be compared
  // as well.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

} // namespace mirel::util
