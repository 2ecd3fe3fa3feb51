#pragma once
// The firewall seam: one virtual per COM or automation call that the rule
// look-up and registration make, so that their order, their clean-up and
// their COM initialisation can be checked on any platform against a
// recording fake. The Windows implementation (windows/com_firewall_policy)
// forwards each call to INetFwPolicy2 / INetFwRules / INetFwRule and the
// automation functions; handles are the platform's pointers, opaque here.
// Every call runs on the caller's thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "firewall-helper/firewall_error.hpp"

namespace mirel::firewall {

// An interface pointer (INetFwPolicy2, INetFwRules or INetFwRule); null = none.
struct ComObject {
  void* ptr = nullptr;
  explicit operator bool() const { return ptr != nullptr; }
};

// A BSTR; null is the empty text.
struct Bstr {
  void* ptr = nullptr;
};

// A SAFEARRAY of VARIANTs; null = none.
struct SafeArray {
  void* ptr = nullptr;
  explicit operator bool() const { return ptr != nullptr; }
};

// The VARIANT written to put_Interfaces: VT_EMPTY when `array` is null, else
// VT_ARRAY | VT_VARIANT owning `array`.
struct InterfacesVariant {
  SafeArray array;
};

// The writable properties of INetFwRule, each written by its own put_ method.
enum class RuleProperty {
  Name,
  Description,
  ApplicationName,
  ServiceName,
  Protocol,
  LocalPorts,
  RemotePorts,
  LocalAddresses,
  RemoteAddresses,
  IcmpTypesAndCodes,
  Direction,
  Interfaces,
  InterfaceTypes,
  Enabled,
  Grouping,
  Profiles,
  EdgeTraversal,
  Action,
};

// "put_Name", "put_serviceName", ...: the COM method that writes the property.
std::string_view put_method_name(RuleProperty property);

// Where FormatMessageW looks a code up.
enum class MessageSource { System, Ntdll };

inline constexpr bool succeeded(HResult hr) { return hr >= 0; }

class FirewallPolicy {
public:
  virtual ~FirewallPolicy() = default;

  // CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED).
  virtual HResult co_initialize() = 0;
  virtual void co_uninitialize() = 0;

  // CoCreateInstance(NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, INetFwPolicy2).
  virtual HResult create_policy(ComObject& policy) = 0;
  // CoCreateInstance(NetFwRule, nullptr, CLSCTX_INPROC_SERVER, INetFwRule).
  virtual HResult create_rule(ComObject& rule) = 0;
  // INetFwPolicy2::get_Rules.
  virtual HResult get_rules(ComObject policy, ComObject& rules) = 0;
  // INetFwRules::Item.
  virtual HResult item(ComObject rules, Bstr name, ComObject& rule) = 0;
  // INetFwRules::Add.
  virtual HResult add(ComObject rules, ComObject rule) = 0;
  // IUnknown::Release.
  virtual void release(ComObject object) = 0;

  // INetFwRule::put_<property> for the text, number, VARIANT_BOOL and
  // VARIANT properties.
  virtual HResult put_text(ComObject rule, RuleProperty property, Bstr value) = 0;
  virtual HResult put_number(ComObject rule, RuleProperty property, std::int32_t value) = 0;
  virtual HResult put_bool(ComObject rule, RuleProperty property, bool value) = 0;
  virtual HResult put_interfaces(ComObject rule, const InterfacesVariant& value) = 0;

  // SysAllocStringLen of UTF-16 text (the empty text gives the null BSTR) and SysFreeString.
  virtual Bstr sys_alloc_string(std::u16string_view text) = 0;
  virtual void sys_free_string(Bstr text) = 0;

  // SafeArrayCreateVector(VT_VARIANT, 0, count); null on failure.
  virtual SafeArray safe_array_create_vector(std::uint32_t count) = 0;
  // GetLastError.
  virtual std::uint32_t get_last_error() = 0;
  // SafeArrayPutElement of a VT_BSTR VARIANT that holds `value`; the array
  // keeps its own copy, `value` stays the caller's (freeing it clears the
  // temporary VARIANT).
  virtual HResult safe_array_put_element(SafeArray array, std::int32_t index, Bstr value) = 0;
  // VariantClear of the VARIANT (destroys its array).
  virtual void variant_clear(const InterfacesVariant& value) = 0;

  // GetErrorInfo: the description of the thread's error object, when there is one.
  virtual std::optional<std::u16string> error_info_description() = 0;
  // FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM or FROM_HMODULE of ntdll.dll); empty when none.
  virtual std::u16string format_message(MessageSource source, std::uint32_t code) = 0;
};

// The message of a failed call, taken right after it: the thread's error
// description when present and not empty, else the message table text
// (ntdll.dll for codes with the facility bit 0x10000000, that bit cleared);
// trailing white space cut.
ComError take_com_error(FirewallPolicy& api, HResult code);
// The system's message table text for a code (ntdll rule and trimming as above).
std::string system_message(FirewallPolicy& api, HResult code);

} // namespace mirel::firewall
