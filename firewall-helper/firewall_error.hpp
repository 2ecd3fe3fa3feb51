#pragma once
// The error value of the firewall code, shared by the helper and the lobby's
// rule check, and a small value-or-error result for it.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace mirel::firewall {

using HResult = std::int32_t;

// A failed COM or automation call: its HRESULT and the message that the call
// left (error information of the thread, else the system's message table).
struct ComError {
  HResult code = 0;
  std::string message;
};

class FirewallError {
public:
  enum class Kind {
    CoInitializeExFailed,
    WindowsError,
    // Declared members that no path produces.
    RuleAlreadyExists,
    InvalidNetFwAction,
    InvalidNetFwProfile,
    InvalidNetFwRuleDirection,
    InvalidNetFwIpProtocol,
    EmptyHashSet,
  };

  static FirewallError co_initialize_ex_failed(std::string message);
  static FirewallError windows_error(ComError error);
  static FirewallError of_kind(Kind kind); // the members without data

  Kind kind() const { return kind_; }
  // CoInitializeExFailed: the system's message; WindowsError: the COM error's message.
  const std::string& message() const { return com_.message; }
  // WindowsError only; 0 otherwise.
  HResult code() const { return com_.code; }

  // One line, e.g. WindowsError(Error { code: HRESULT(0x80070005), message: "Access is denied." })
  std::string debug_text() const;
  // The text a command rejects with: the message, after the HRESULT for WindowsError.
  std::string display_text() const;

private:
  FirewallError(Kind kind, ComError com) : kind_(kind), com_(std::move(com)) {}
  Kind kind_;
  ComError com_;
};

// "0x" and eight upper-case hexadecimal digits.
std::string hresult_hex(HResult code);

template <class T> class FirewallResult {
public:
  FirewallResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  FirewallResult(FirewallError e) : v_(std::in_place_index<1>, std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  const T& value() const { return std::get<0>(v_); }
  const FirewallError& error() const { return std::get<1>(v_); }

private:
  std::variant<T, FirewallError> v_;
};

} // namespace mirel::firewall
