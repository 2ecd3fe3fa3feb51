// The Windows process list: a Toolhelp snapshot with each executable's full
// image path, a process handle per held process (while it is open the id
// cannot be reused), and `taskkill` for the close request and the forced end.
#include <windows.h>

#include <tlhelp32.h>

#include <map>
#include <string>
#include <thread>

#include "platform/process_list.hpp"

namespace mirel::platform {
namespace {

namespace fs = std::filesystem;

// The size goes in as the buffer's capacity in characters and comes back as the path's length
// without the terminator. 32768 is the longest path Windows supports, so long paths are not cut at
// MAX_PATH.
std::optional<fs::path> image_path(HANDLE process) {
  wchar_t buf[32768];
  DWORD size = static_cast<DWORD>(sizeof buf / sizeof buf[0]);
  if (!QueryFullProcessImageNameW(process, 0, buf, &size)) return std::nullopt;
  return fs::path(std::wstring(buf, size));
}

// Limited query access is enough for the path and is granted for more processes than full query
// access. The handle is closed at once, so the result says nothing about who owns the pid later.
std::optional<fs::path> read_exe(Pid pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return std::nullopt;
  auto exe = image_path(h);
  CloseHandle(h);
  return exe;
}

std::string last_error_text(DWORD code) {
  wchar_t* msg = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string text;
  if (n && msg) {
    int len =
        WideCharToMultiByte(CP_UTF8, 0, msg, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, msg, static_cast<int>(n), text.data(), len, nullptr, nullptr);
    // Drops the line break that ends system messages, so the code in parentheses stays on the same
    // line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
  }
  if (msg) LocalFree(msg);
  return text + " (os error " + std::to_string(code) + ")";
}

// Runs taskkill.exe from the system folder (never from the program's own or
// the current folder) without a console window and waits for it.
std::string run_taskkill(Pid pid, bool force) {
  wchar_t sys[MAX_PATH];
  UINT len = GetSystemDirectoryW(sys, MAX_PATH);
  if (len == 0 || len >= MAX_PATH) return "Err(" + last_error_text(GetLastError()) + ")";
  std::wstring exe = std::wstring(sys, len) + L"\\taskkill.exe";
  // Pid 4120 with force gives "taskkill /PID 4120 /F"; without /F taskkill asks the process to
  // close.
  std::wstring line = L"taskkill /PID " + std::to_wstring(pid) + (force ? L" /F" : L"");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the mutable buffer of line. The
  // program itself is taken from exe, not searched for by the first word.
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    return "Err(" + last_error_text(GetLastError()) + ")";
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // "Ok" means that taskkill ran, not that it succeeded: a refused request also ends here, with a
  // non-zero exit code.
  return "Ok(exit code: " + std::to_string(code) + ")";
}

// Processes are listed without being kept open; hold then pins chosen ones, and running answers
// from those handles.
class WindowsProcessList final : public ProcessList {
public:
  ~WindowsProcessList() override {
    for (const auto& [pid, h] : held_)
      CloseHandle(h);
  }

  std::vector<ProcessEntry> processes() override {
    std::vector<ProcessEntry> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // This API signals failure with INVALID_HANDLE_VALUE, not null. The caller gets an empty list.
    if (snap == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W e{};
    // Process32FirstW fails unless the structure size is set beforehand.
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
      // A process that cannot be opened is still listed, with its path empty.
      out.push_back({e.th32ProcessID, read_exe(e.th32ProcessID)});
    }
    CloseHandle(snap);
    return out;
  }

  bool hold(Pid pid, const fs::path& exe) override {
    // Opening a second handle would overwrite the first in the map and leak it.
    if (held_.count(pid)) return true;
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return false;
    // The checks come after opening because the pid may have passed to another program since the
    // listing. An unreadable path compares unequal to exe and is refused; a wait of 0 ms that does
    // not time out means the process has already ended.
    if (image_path(h) != exe || WaitForSingleObject(h, 0) != WAIT_TIMEOUT) {
      CloseHandle(h);
      return false;
    }
    held_[pid] = h;
    return true;
  }

  // A pid that was not held reports false, even if such a process exists.
  bool running(Pid pid) override {
    auto it = held_.find(pid);
    return it != held_.end() && WaitForSingleObject(it->second, 0) == WAIT_TIMEOUT;
  }

  StopRequest request_stop(Pid pid, bool force) override {
    return {"taskkill", run_taskkill(pid, force)};
  }

  void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }

  Pid self() const override { return GetCurrentProcessId(); }

private:
  // Owns the handles: an entry stays, even after its process ends, until the destructor closes it.
  std::map<Pid, HANDLE> held_;
};

} // namespace

std::unique_ptr<ProcessList> make_process_list() { return std::make_unique<WindowsProcessList>(); }

} // namespace mirel::platform
