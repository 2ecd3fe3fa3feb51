// The credential store on Windows: generic credentials of the logged-on user
// in Credential Manager, kept across log-offs (enterprise persistence). Target
// name "<user>.<service>", user name "<user>", secret the UTF-16LE bytes of the
// text without a terminator. Runs on the thread that delivers the command.
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <string>
#include <vector>

#include "platform/credential_store.hpp"
#include "util/log.hpp"

namespace mirel::platform {
namespace {

// The API is called twice, once for the length and once to fill the string. Empty text returns
// early because the API reports a zero-length input as an error. With flags 0, malformed UTF-8
// becomes U+FFFD instead of failing the call.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// nullopt when the UTF-16 is not valid (an unpaired surrogate).
std::optional<std::string> narrow(const wchar_t* text, size_t length) {
  // The API rejects a length of 0, so without this return an empty secret would come back as
  // nullopt, as if it were malformed.
  if (length == 0) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast of a pointer to a pointer. IGNORE_INSERTS leaves placeholders such as %1 alone, since no
  // arguments are passed for them.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer) {
    size_t len = n;
    // System messages end in a line break, which would split the result: code 5 gives "Access is
    // denied." and CR LF, and becomes "Access is denied. (os error 5)".
    while (len > 0 &&
           (buffer[len - 1] == L'\r' || buffer[len - 1] == L'\n' || buffer[len - 1] == L' '))
      --len;
    text = narrow(buffer, len).value_or("");
  }
  if (buffer) LocalFree(buffer);
  // Covers both a code without a system message and a message that narrow could not convert.
  if (text.empty()) text = "Credential Manager error";
  return text + " (os error " + std::to_string(code) + ")";
}

// The operation name goes to the log line alone; the caller's error carries just the text.
Err store_error(const char* operation, const std::string& text) {
  log::write(log::Level::Warn, log::kCredentialTarget,
             std::string("credential store ") + operation + " failed: " + text);
  return err(text);
}

// User "ana" and service "lobby" give "ana.lobby". Read, write and remove all build the name here,
// so changing the format would orphan entries already stored.
std::wstring target_name(const std::string& service, const std::string& user) {
  return widen(user + "." + service);
}

// Holds no state of its own: each call goes straight to Credential Manager, and failures leave
// through store_error.
class CredentialManagerStore final : public CredentialStore {
public:
  Result<std::optional<std::string>> read(const std::string& service,
                                          const std::string& user) override {
    PCREDENTIALW credential = nullptr;
    const std::wstring target = target_name(service, user);
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      const DWORD code = GetLastError();
      // A missing entry is a successful read with an empty optional, so callers can tell "nothing
      // stored" from a failure.
      if (code == ERROR_NOT_FOUND) return std::optional<std::string>();
      return store_error("read", system_message(code));
    }
    std::optional<std::string> text;
    // An odd byte count cannot be whole UTF-16 units. The text then stays empty and takes the same
    // error path as an unpaired surrogate.
    if (credential->CredentialBlobSize % 2 == 0) {
      std::vector<wchar_t> units(credential->CredentialBlobSize / 2);
      // The blob is little-endian UTF-16, which is wchar_t's own order on Windows.
      if (!units.empty())
        CopyMemory(units.data(), credential->CredentialBlob, credential->CredentialBlobSize);
      text = narrow(units.data(), units.size());
    }
    // The blob lives inside this allocation, so it is freed after decoding and ahead of both
    // returns.
    CredFree(credential);
    if (!text) return store_error("read", "stored secret is not valid UTF-16");
    return text;
  }

  Status write(const std::string& service, const std::string& user,
               const std::string& secret) override {
    // These are mutable locals because CREDENTIALW takes non-const pointers, and they must stay
    // alive until CredWriteW has returned.
    std::wstring target = target_name(service, user);
    std::wstring user_name = widen(user);
    std::wstring blob = widen(secret);
    CREDENTIALW credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user_name.data();
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    // The size is in bytes, not characters: a secret of 3 ASCII letters gives 6.
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    // An existing entry with the same target and type is overwritten.
    const BOOL ok = CredWriteW(&credential, 0);
    // Wipes the UTF-16 copy before the result is checked, so the failure path clears it too.
    SecureZeroMemory(blob.data(), blob.size() * sizeof(wchar_t));
    if (!ok) return store_error("write", system_message(GetLastError()));
    return {};
  }

  Status remove(const std::string& service, const std::string& user) override {
    const std::wstring target = target_name(service, user);
    if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return {};
    const DWORD code = GetLastError();
    // Removing an entry that does not exist counts as success, so remove can be repeated.
    if (code == ERROR_NOT_FOUND) return {};
    return store_error("delete", system_message(code));
  }
};

} // namespace

// The static is built on the first call, once even if threads race, and the reference stays valid
// until the program shuts down.
CredentialStore& os_credential_store() {
  static CredentialManagerStore store;
  return store;
}

} // namespace mirel::platform
