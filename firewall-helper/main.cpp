// apply_mirel_firewall_rules: adds the lobby's six UDP allow rules to the
// Windows Firewall. Started elevated by the lobby ("runas"), reads no
// arguments and no input; exit code 0, or 101 with a report on standard error.
#include <windows.h>

#include <iostream>
#include <string>

#include "firewall-helper/helper_run.hpp"
#include "firewall-helper/text16.hpp"
#include "firewall-helper/windows/com_firewall_policy.hpp"

namespace {

using mirel::firewall::OwnPath;

std::string last_error_text(DWORD code) {
  mirel::firewall::ComFirewallPolicy api;
  std::u16string text = api.format_message(mirel::firewall::MessageSource::System, code);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
    text.pop_back();
  return mirel::firewall::to_utf8_lossy(text) + " (os error " + std::to_string(code) + ")";
}

// The full path of this executable, growing the buffer until it fits.
OwnPath own_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return OwnPath{{}, last_error_text(GetLastError())};
    if (n < buffer.size()) {
      buffer.resize(n);
      return OwnPath{std::u16string(buffer.begin(), buffer.end()), {}};
    }
    if (buffer.size() >= 32768) return OwnPath{{}, last_error_text(ERROR_INSUFFICIENT_BUFFER)};
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace

int main() {
  // It runs elevated: before anything else, DLLs are looked up in the system
  // folder only, never beside the program or in the working folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  mirel::firewall::ComFirewallPolicy api;
  return mirel::firewall::run_firewall_helper(api, own_executable_path(), std::cerr);
}
