// Starts the downloaded update installer (an .msi through msiexec, any other
// package as a program of its own) and ends the lobby with exit code 0.
// Runs on the updater's worker thread.
#include "platform/update_installer.hpp"

#include <string>

#include <windows.h>

// shellapi.h uses the types that windows.h declares.
#include <shellapi.h>

namespace mirel::platform {
namespace {

std::wstring in_quotes(const std::wstring& s) { return L"\"" + s + L"\""; }

std::string last_error_text() {
  DWORD code = GetLastError();
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string out = text ? text : ("error " + std::to_string(code));
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

} // namespace

Status start_update_installer_and_exit(const std::filesystem::path& installer) {
  std::wstring file = installer.wstring();
  bool msi = installer.extension() == L".msi";
  std::wstring program = msi ? L"msiexec.exe" : file;
  std::wstring params = msi ? L"/i " + in_quotes(file) : L"";

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = program.c_str();
  info.lpParameters = params.empty() ? nullptr : params.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info))
    return err("cannot start the update installer: " + last_error_text());
  ExitProcess(0);
}

} // namespace mirel::platform
