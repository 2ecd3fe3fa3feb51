#pragma once
// Display text of an operating-system error: "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace mirel::util {

inline std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

inline std::string errno_text(int errnum) {
  return os_error_text(std::error_code(errnum, std::system_category()));
}

} // namespace mirel::util
