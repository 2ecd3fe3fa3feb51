#pragma once
// Owners that hand what a firewall function took back to the seam when they
// go out of scope, so every path releases, frees and uninitialises. Declared
// in the order of taking, they give the clean-up in reverse order.
#include <utility>

#include "firewall-helper/firewall_policy.hpp"

namespace mirel::firewall {

// Balances one successful co_initialize with one co_uninitialize.
class ComInitScope {
public:
  explicit ComInitScope(FirewallPolicy& api) : api_(api) {}
  ~ComInitScope() { api_.co_uninitialize(); }
  ComInitScope(const ComInitScope&) = delete;
  ComInitScope& operator=(const ComInitScope&) = delete;

private:
  FirewallPolicy& api_;
};

// Holds one reference of an interface pointer.
class ObjectRef {
public:
  explicit ObjectRef(FirewallPolicy& api) : api_(api) {}
  ~ObjectRef() { reset(); }
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;
  ComObject& out() { return obj_; }
  ComObject get() const { return obj_; }
  explicit operator bool() const { return static_cast<bool>(obj_); }
  void reset() {
    if (obj_) api_.release(std::exchange(obj_, ComObject{}));
  }
  ComObject take() { return std::exchange(obj_, ComObject{}); }

private:
  FirewallPolicy& api_;
  ComObject obj_;
};

// Holds one BSTR.
class BstrRef {
public:
  BstrRef(FirewallPolicy& api, std::u16string_view text)
      : api_(api), bstr_(api.sys_alloc_string(text)) {}
  ~BstrRef() { api_.sys_free_string(bstr_); }
  BstrRef(const BstrRef&) = delete;
  BstrRef& operator=(const BstrRef&) = delete;
  Bstr get() const { return bstr_; }

private:
  FirewallPolicy& api_;
  Bstr bstr_;
};

} // namespace mirel::firewall
