// Windows form of the child process: CreateProcessW with the line built by the
// portable quoting functions (cmd's own line makes &, |, <, >, ^, % and "
// inert), inheritable pipes for standard output and error, one reader thread
// per pipe. The close is reported once the program has ended and both pipes
// reached their end: a program started by `cmd /C start` inherits the pipes,
// so the close comes when it has ended too.
#include <windows.h>

#include <functional>
#include <memory>

#include "platform/child_process.hpp"
#include "platform/line_splitter.hpp"
#include "platform/windows_command_line.hpp"

namespace mirel::platform {

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string last_error_text() { return "Windows error " + std::to_string(GetLastError()); }

std::filesystem::path system_folder(bool windows_root) {
  wchar_t buf[MAX_PATH];
  UINT n = windows_root ? GetWindowsDirectoryW(buf, MAX_PATH) : GetSystemDirectoryW(buf, MAX_PATH);
  return std::filesystem::path(std::wstring(buf, n));
}

void read_pipe(HANDLE h, const std::function<void(std::string)>& sink) {
  LineSplitter lines;
  std::string buf(64 * 1024, '\0');
  DWORD n = 0;
  while (ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) && n > 0)
    lines.feed(std::string_view(buf.data(), n), sink);
  lines.finish(sink);
  CloseHandle(h);
}

// A thread of its own (CreateThread: the mingw runtime of the CI build has no
// std::thread). Answers its handle, or null when it cannot start.
HANDLE start_thread(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  HANDLE h = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
        (*f)();
        return 0;
      },
      heap, 0, nullptr);
  if (!h) delete heap;
  return h;
}

struct Pipe {
  HANDLE read = nullptr, write = nullptr;
};

bool make_pipe(Pipe& p) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(&p.read, &p.write, &sa, 0)) return false;
  // Only the child's end is inherited.
  SetHandleInformation(p.read, HANDLE_FLAG_INHERIT, 0);
  return true;
}

Result<std::string> command_line(const SpawnSpec& spec) {
  std::string program = spec.program.string();
  if (_stricmp(spec.program.stem().string().c_str(), "cmd") == 0)
    return cmd_command_line(program, spec.args);
  return plain_command_line(program, spec.args);
}

} // namespace

Result<int> spawn_child(const SpawnSpec& spec, ChildEvents events) {
  auto line = command_line(spec);
  if (!line) return err(line.error());
  Pipe out, errp;
  if (!make_pipe(out)) return err("failed to create pipe: " + last_error_text());
  if (!make_pipe(errp)) {
    CloseHandle(out.read);
    CloseHandle(out.write);
    return err("failed to create pipe: " + last_error_text());
  }
  SECURITY_ATTRIBUTES nul_sa{sizeof nul_sa, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &nul_sa,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = out.write;
  si.hStdError = errp.write;
  PROCESS_INFORMATION pi{};
  std::wstring wprogram = spec.program.wstring();
  std::wstring wline = widen(*line);
  std::wstring wcwd = spec.cwd ? spec.cwd->wstring() : std::wstring();
  // Own process group and no console window; the child outlives the lobby.
  BOOL ok = CreateProcessW(wprogram.c_str(), wline.data(), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                           nullptr, spec.cwd ? wcwd.c_str() : nullptr, &si, &pi);
  std::string error = ok ? std::string() : last_error_text();
  CloseHandle(out.write);
  CloseHandle(errp.write);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!ok) {
    CloseHandle(out.read);
    CloseHandle(errp.read);
    return err("failed to spawn " + spec.program.string() + ": " + error);
  }
  CloseHandle(pi.hThread);
  auto ev = std::make_shared<ChildEvents>(std::move(events));
  HANDLE err_reader = start_thread([ev, h = errp.read] { read_pipe(h, ev->on_stderr); });
  HANDLE closer = start_thread([ev, err_reader, process = pi.hProcess, h = out.read] {
    read_pipe(h, ev->on_stdout);
    if (err_reader) {
      WaitForSingleObject(err_reader, INFINITE);
      CloseHandle(err_reader);
    }
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    ev->on_close(static_cast<int>(code), std::nullopt);
  });
  if (!err_reader || !closer)
    return err("failed to start the output readers: " + last_error_text());
  CloseHandle(closer);
  return static_cast<int>(pi.dwProcessId);
}

Result<std::filesystem::path> resolve_program(std::string_view name) {
  if (name == "cmd") return system_folder(false) / L"cmd.exe";
  if (name == "explorer") return system_folder(true) / L"explorer.exe";
  return err("program not found: " + std::string(name));
}

} // namespace mirel::platform
