// The elevated start on Windows: ShellExecuteExW with the verb "runas" and a
// wait for the started process. Runs on the calling thread (the command
// thread), which it holds until the program has ended.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "platform/elevated_runner.hpp"

namespace mirel::platform {

int ShellElevatedRunner::run_elevated_and_wait(const std::filesystem::path& program,
                                               const std::vector<std::u16string>& args,
                                               bool hide_window) {
  const std::wstring file = program.native(); // exact, no replacement
  const std::u16string params16 = build_parameter_string(args);
  const std::wstring params(params16.begin(), params16.end());
  const std::wstring verb = L"runas";

  // An already initialised thread is fine; the initialisation is kept.
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.lpVerb = verb.c_str();
  info.lpFile = file.c_str();
  info.lpParameters = params.c_str(); // never null: empty without arguments
  info.lpDirectory = nullptr;
  info.nShow = hide_window ? SW_HIDE : SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info) || !info.hProcess) return -1;

  int exit_code = -1;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(info.hProcess, &code)) exit_code = static_cast<int>(code);
  CloseHandle(info.hProcess);
  return exit_code;
}

} // namespace mirel::platform
