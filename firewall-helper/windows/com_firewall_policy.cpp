/*
 * Carries out the firewall seam's calls on the real COM objects and automation functions. Callers
 * hold untyped pointers in small wrapper structs, and the methods cast them back to the interface
 * they expect, so an object of the wrong kind goes unnoticed. Objects, strings and arrays handed
 * out belong to the caller, who returns them through release, sys_free_string and variant_clear.
 * co_initialize must succeed on the thread before an object is created, and objects must be
 * released before the matching co_uninitialize.
 */
#include "firewall-helper/windows/com_firewall_policy.hpp"

#include <windows.h>

#include <netfw.h>
#include <objbase.h>
#include <oleauto.h>

namespace mirel::firewall {
namespace {

INetFwRule* as_rule(ComObject o) { return static_cast<INetFwRule*>(o.ptr); }
BSTR as_bstr(Bstr b) { return static_cast<BSTR>(b.ptr); }
SAFEARRAY* as_array(SafeArray a) { return static_cast<SAFEARRAY*>(a.ptr); }

// Wraps the array without copying it, so the VARIANT and `value` share one SAFEARRAY, which may be
// cleared only once.
VARIANT to_variant(const InterfacesVariant& value) {
  VARIANT v;
  VariantInit(&v); // VT_EMPTY
  if (value.array) {
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = as_array(value.array);
  }
  return v;
}

template <class Interface> HResult create_instance(REFCLSID clsid, ComObject& out) {
  void* object = nullptr;
  const HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Interface), &object);
  // Null after a failure, so a caller may test the pointer as well as the code.
  out.ptr = SUCCEEDED(hr) ? object : nullptr;
  return hr;
}

} // namespace

HResult ComFirewallPolicy::co_initialize() {
  // A thread already in a single-threaded apartment gets S_FALSE, a success that needs its own
  // co_uninitialize; this lets initialisations nest. A thread in the multithreaded apartment gets
  // the failure RPC_E_CHANGED_MODE, which must not be balanced by one.
  return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void ComFirewallPolicy::co_uninitialize() { CoUninitialize(); }

HResult ComFirewallPolicy::create_policy(ComObject& policy) {
  return create_instance<INetFwPolicy2>(__uuidof(NetFwPolicy2), policy);
}

HResult ComFirewallPolicy::create_rule(ComObject& rule) {
  return create_instance<INetFwRule>(__uuidof(NetFwRule), rule);
}

HResult ComFirewallPolicy::get_rules(ComObject policy, ComObject& rules) {
  INetFwRules* collection = nullptr;
  const HRESULT hr = static_cast<INetFwPolicy2*>(policy.ptr)->get_Rules(&collection);
  rules.ptr = SUCCEEDED(hr) ? collection : nullptr;
  return hr;
}

HResult ComFirewallPolicy::item(ComObject rules, Bstr name, ComObject& rule) {
  INetFwRule* found = nullptr;
  // Item also fails when no rule has the name, so a failure code here can simply mean absent.
  const HRESULT hr = static_cast<INetFwRules*>(rules.ptr)->Item(as_bstr(name), &found);
  rule.ptr = SUCCEEDED(hr) ? found : nullptr;
  return hr;
}

HResult ComFirewallPolicy::add(ComObject rules, ComObject rule) {
  return static_cast<INetFwRules*>(rules.ptr)->Add(as_rule(rule));
}

// The pointer must not be null. The cast holds for any COM interface, since each begins with
// IUnknown's methods.
void ComFirewallPolicy::release(ComObject object) { static_cast<IUnknown*>(object.ptr)->Release(); }

HResult ComFirewallPolicy::put_text(ComObject rule, RuleProperty property, Bstr value) {
  INetFwRule* r = as_rule(rule);
  const BSTR b = as_bstr(value);
  switch (property) {
  case RuleProperty::Name: return r->put_Name(b);
  case RuleProperty::Description: return r->put_Description(b);
  case RuleProperty::ApplicationName: return r->put_ApplicationName(b);
  case RuleProperty::ServiceName: return r->put_ServiceName(b);
  case RuleProperty::LocalPorts: return r->put_LocalPorts(b);
  case RuleProperty::RemotePorts: return r->put_RemotePorts(b);
  case RuleProperty::LocalAddresses: return r->put_LocalAddresses(b);
  case RuleProperty::RemoteAddresses: return r->put_RemoteAddresses(b);
  case RuleProperty::IcmpTypesAndCodes: return r->put_IcmpTypesAndCodes(b);
  case RuleProperty::InterfaceTypes: return r->put_InterfaceTypes(b);
  case RuleProperty::Grouping: return r->put_Grouping(b);
  // A property that is not text ends here, so a call through the wrong put method fails instead of
  // being ignored.
  default: return E_INVALIDARG;
  }
}

HResult ComFirewallPolicy::put_number(ComObject rule, RuleProperty property, std::int32_t value) {
  INetFwRule* r = as_rule(rule);
  switch (property) {
  case RuleProperty::Direction: return r->put_Direction(static_cast<NET_FW_RULE_DIRECTION>(value));
  case RuleProperty::Action: return r->put_Action(static_cast<NET_FW_ACTION>(value));
  case RuleProperty::Protocol: return r->put_Protocol(value);
  case RuleProperty::Profiles: return r->put_Profiles(value);
  default: return E_INVALIDARG;
  }
}

HResult ComFirewallPolicy::put_bool(ComObject rule, RuleProperty property, bool value) {
  // VARIANT_TRUE is -1, not the 1 that a plain conversion from bool would give.
  const VARIANT_BOOL b = value ? VARIANT_TRUE : VARIANT_FALSE;
  switch (property) {
  case RuleProperty::Enabled: return as_rule(rule)->put_Enabled(b);
  case RuleProperty::EdgeTraversal: return as_rule(rule)->put_EdgeTraversal(b);
  default: return E_INVALIDARG;
  }
}

HResult ComFirewallPolicy::put_interfaces(ComObject rule, const InterfacesVariant& value) {
  return as_rule(rule)->put_Interfaces(to_variant(value));
}

Bstr ComFirewallPolicy::sys_alloc_string(std::u16string_view text) {
  // COM treats a null BSTR as an empty string, and freeing it later does nothing.
  if (text.empty()) return Bstr{};
  return Bstr{SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                static_cast<UINT>(text.size()))};
}

void ComFirewallPolicy::sys_free_string(Bstr text) { SysFreeString(as_bstr(text)); }

SafeArray ComFirewallPolicy::safe_array_create_vector(std::uint32_t count) {
  return SafeArray{SafeArrayCreateVector(VT_VARIANT, 0, count)};
}

// Read it straight after the failing call, because later Windows calls on the thread may overwrite
// the value.
std::uint32_t ComFirewallPolicy::get_last_error() { return GetLastError(); }

HResult ComFirewallPolicy::safe_array_put_element(SafeArray array, std::int32_t index, Bstr value) {
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_BSTR;
  element.bstrVal = as_bstr(value); // still owned by the caller
  LONG at = index;
  // The array stores a copy with its own string, so `element` is not cleared here and the caller
  // still frees its BSTR.
  return SafeArrayPutElement(as_array(array), &at, &element);
}

void ComFirewallPolicy::variant_clear(const InterfacesVariant& value) {
  VARIANT v = to_variant(value);
  // Destroys the array and the strings in it. Only the local `v` is reset, so `value` must not be
  // used afterwards.
  VariantClear(&v);
}

std::optional<std::u16string> ComFirewallPolicy::error_info_description() {
  IErrorInfo* info = nullptr;
  // With no error object the call returns S_FALSE, a success code, hence the test against S_OK. It
  // also takes the object off the thread, so a second call finds none.
  if (GetErrorInfo(0, &info) != S_OK || !info) return std::nullopt;
  BSTR description = nullptr;
  std::optional<std::u16string> out;
  if (SUCCEEDED(info->GetDescription(&description)) && description) {
    out = std::u16string(reinterpret_cast<const char16_t*>(description), SysStringLen(description));
    SysFreeString(description);
  }
  info->Release();
  return out;
}

std::u16string ComFirewallPolicy::format_message(MessageSource source, std::uint32_t code) {
  // No arguments are passed, so inserts such as %1 must be left as text.
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  if (source == MessageSource::Ntdll) {
    module = GetModuleHandleW(L"ntdll.dll"); // always loaded in a Windows process
    flags |= FORMAT_MESSAGE_FROM_HMODULE;
  } else {
    flags |= FORMAT_MESSAGE_FROM_SYSTEM;
  }
  wchar_t* buffer = nullptr;
  // Here the function stores the address of a buffer it allocates, hence the cast and the
  // LocalFree below. An unknown code gives length 0 and so an empty text.
  const DWORD length =
      FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string out;
  if (length && buffer) out.assign(reinterpret_cast<const char16_t*>(buffer), length);
  if (buffer) LocalFree(buffer);
  return out;
}

} // namespace mirel::firewall
