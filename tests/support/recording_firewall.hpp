/*
 * Imitates the COM firewall calls on plain maps, so rule handling can be tested without touching a
 * real firewall. Objects, strings and arrays are made-up pointers from one counter, entered in
 * live_ when taken and erased when handed back. Most calls pass through injected(), which logs
 * them, counts them and looks up a planned failure. Misuse, such as a double free or a call
 * without COM initialised, is reported as a test failure at the point where it happens.
 */
#pragma once
// A recording fake of the firewall seam: a rule collection held by name,
// every COM call written to `calls` in order, failures injectable per call
// and occurrence, and a check that every object, BSTR and array taken is
// handed back exactly once while COM is initialised.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "firewall-helper/firewall_policy.hpp"
#include "firewall-helper/text16.hpp"

namespace mirel::firewall::testing {

inline constexpr HResult kNotFound = static_cast<HResult>(0x80070002);
inline constexpr HResult kAccessDenied = static_cast<HResult>(0x80070005);
inline constexpr HResult kSFalse = 1;

class RecordingFirewall : public FirewallPolicy {
public:
  std::set<std::string> rules;                     // names in the rule collection
  std::vector<std::vector<std::string>> added;     // the put_ calls of each added rule
  std::vector<std::string> calls;                  // every call, in order
  int com_depth = 0;                               // open initialisations of the thread
  std::optional<std::u16string> error_description; // what GetErrorInfo gives

  // The nth call (1-based, counted over the fake's life) of `call` fails with `hr`.
  void fail(const std::string& call, int nth, HResult hr) { fail_[{call, nth}] = hr; }
  // The nth call of `call` succeeds without handing back an object.
  void no_object(const std::string& call, int nth) { null_.insert({call, nth}); }

  // Labels of what was taken and not handed back.
  std::vector<std::string> leaked() const {
    // Ids only grow, so the labels come out in the order the items were taken.
    std::vector<std::string> out;
    for (const auto& [id, label] : live_)
      out.push_back(label);
    return out;
  }
  // The calls that begin with one of the prefixes, in order.
  std::vector<std::string> only(std::initializer_list<std::string> prefixes) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      for (const auto& p : prefixes)
        if (c.rfind(p, 0) == 0) {
          out.push_back(c);
          // Stops after the first match, so a call that fits two prefixes is listed once.
          break;
        }
    return out;
  }
  int count(const std::string& prefix) const { return static_cast<int>(only({prefix}).size()); }

  HResult co_initialize() override {
    if (HResult hr; injected("CoInitializeEx", hr)) return hr;
    // The first initialisation gives 0 and nested ones kSFalse. Both raise the depth, so both need
    // their own co_uninitialize; an injected failure raises nothing and needs none.
    return ++com_depth == 1 ? 0 : kSFalse;
  }
  void co_uninitialize() override {
    calls.push_back("CoUninitialize");
    if (--com_depth < 0) ADD_FAILURE() << "CoUninitialize without an initialisation";
  }
  HResult create_policy(ComObject& policy) override {
    return create("CoCreateInstance(NetFwPolicy2)", "policy", policy);
  }
  HResult create_rule(ComObject& rule) override {
    HResult hr = create("CoCreateInstance(NetFwRule)", "rule", rule);
    // Only a rule that was handed out gets a list of puts; after an injected failure or no_object
    // there is no new pointer to file it under.
    if (rule) puts_[rule.ptr] = {};
    return hr;
  }
  HResult get_rules(ComObject policy, ComObject& rules_out) override {
    use(policy);
    return create("get_Rules", "rules", rules_out);
  }
  HResult item(ComObject rules_in, Bstr name, ComObject& rule) override {
    use(rules_in);
    const std::string text = bstr_text(name);
    // The log shows the rule name, but occurrences are counted under plain "Item", so fail("Item",
    // 2, hr) hits the second lookup whatever name it asks for.
    if (HResult hr; injected("Item(" + text + ")", hr, "Item")) return hr;
    // A missing rule answers kNotFound before no_object is considered, so no_object matters only
    // for names in the collection.
    if (!rules.count(text)) return kNotFound;
    if (null_.count({"Item", counts_["Item"]})) return 0;
    rule = take_new("found");
    return 0;
  }
  HResult add(ComObject rules_in, ComObject rule) override {
    use(rules_in);
    use(rule);
    if (HResult hr; injected("Add(" + live_[rule.ptr] + ")", hr, "Add")) return hr;
    const auto& puts = puts_[rule.ptr];
    // "put_Name(" is 9 characters long and the closing bracket is one more: "put_Name(Game)" has
    // 14, so 4 characters from position 9 give "Game".
    for (const auto& p : puts)
      if (p.rfind("put_Name(", 0) == 0) rules.insert(p.substr(9, p.size() - 10));
    added.push_back(puts);
    return 0;
  }
  void release(ComObject object) override {
    // Logged before the erase, while the label can still be found.
    calls.push_back("Release(" + label(object.ptr) + ")");
    use(object);
    live_.erase(object.ptr);
  }
  HResult put_text(ComObject rule, RuleProperty p, Bstr value) override {
    return put(rule, p, bstr_text(value));
  }
  HResult put_number(ComObject rule, RuleProperty p, std::int32_t value) override {
    return put(rule, p, std::to_string(value));
  }
  HResult put_bool(ComObject rule, RuleProperty p, bool value) override {
    return put(rule, p, value ? "VARIANT_TRUE" : "VARIANT_FALSE");
  }
  HResult put_interfaces(ComObject rule, const InterfacesVariant& value) override {
    // A variant without an array reads "VT_EMPTY"; one holding a and b reads "[a,b]".
    std::string text = "VT_EMPTY";
    if (value.array) {
      text.clear();
      for (const auto& e : arrays_[value.array.ptr])
        text += (text.empty() ? "" : ",") + e;
      text = "[" + text + "]";
    }
    return put(rule, RuleProperty::Interfaces, text);
  }
  Bstr sys_alloc_string(std::u16string_view text) override {
    const std::string utf8 = to_utf8_lossy(text);
    calls.push_back("SysAllocString(" + utf8 + ")");
    // Empty text gives a null Bstr, which bstr_text reads as "" and sys_free_string accepts
    // without complaint.
    if (text.empty()) return Bstr{};
    const Bstr b{new_id()};
    live_[b.ptr] = "bstr:" + utf8;
    bstrs_[b.ptr] = utf8;
    return b;
  }
  void sys_free_string(Bstr text) override {
    calls.push_back("SysFreeString(" + bstr_text(text) + ")");
    if (!text.ptr) return;
    // The text is erased on the first free, so a second free finds nothing and is reported.
    if (!bstrs_.erase(text.ptr)) ADD_FAILURE() << "SysFreeString of a freed BSTR";
    live_.erase(text.ptr);
  }
  SafeArray safe_array_create_vector(std::uint32_t count) override {
    // The injected code is dropped, since this call can only signal failure by a null array. The
    // test sets last_error separately.
    if (HResult hr; injected("SafeArrayCreateVector", hr)) return SafeArray{};
    const SafeArray a{new_id()};
    live_[a.ptr] = "array";
    arrays_[a.ptr].resize(count);
    return a;
  }
  std::uint32_t get_last_error() override { return last_error; }
  HResult safe_array_put_element(SafeArray array, std::int32_t index, Bstr value) override {
    if (HResult hr; injected("SafeArrayPutElement", hr)) return hr;
    // Stores a copy of the text, so the caller still owns the Bstr and must free it. An unknown
    // array or an index out of range throws.
    arrays_.at(array.ptr).at(static_cast<size_t>(index)) = bstr_text(value);
    return 0;
  }
  void variant_clear(const InterfacesVariant& value) override {
    calls.push_back(value.array ? "VariantClear(array)" : "VariantClear(VT_EMPTY)");
    if (value.array) {
      // Drops the element texts along with the array.
      if (!arrays_.erase(value.array.ptr)) ADD_FAILURE() << "VariantClear of a cleared array";
      live_.erase(value.array.ptr);
    }
  }
  std::optional<std::u16string> error_info_description() override { return error_description; }
  std::u16string format_message(MessageSource source, std::uint32_t code) override {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s message 0x%08X\r\n ",
                  source == MessageSource::Ntdll ? "Ntdll" : "System", code);
    return to_utf16(buf);
  }

  std::uint32_t last_error = 0; // what GetLastError gives

private:
  // Records the call and tells whether a failure is injected for this occurrence.
  bool injected(const std::string& call, HResult& hr, std::string key = "") {
    if (key.empty()) key = call;
    calls.push_back(call);
    const int nth = ++counts_[key];
    auto it = fail_.find({key, nth});
    if (it == fail_.end()) return false;
    hr = it->second;
    return true;
  }
  HResult create(const std::string& call, const std::string& kind, ComObject& out) {
    if (HResult hr; injected(call, hr)) return hr;
    // injected() has just raised the count, so it is the number of this very call. Success is
    // reported, but `out` stays as it was and nothing enters live_.
    if (null_.count({call, counts_[call]})) return 0;
    out = take_new(kind);
    return 0;
  }
  ComObject take_new(const std::string& kind) {
    ComObject o{new_id()};
    // Numbered per kind, so labels read rule1, rule2, found1.
    live_[o.ptr] = kind + std::to_string(++kinds_[kind]);
    return o;
  }
  HResult put(ComObject rule, RuleProperty p, const std::string& value) {
    use(rule);
    const std::string call = std::string(put_method_name(p)) + "(" + value + ")";
    if (HResult hr; injected(call, hr, std::string(put_method_name(p)))) return hr;
    // Reached only on success, so `added` shows the puts that took effect, while `calls` also has
    // the failed ones.
    puts_[rule.ptr].push_back(call);
    return 0;
  }
  // Every use of an object needs it alive and COM initialised on the thread.
  void use(ComObject o) {
    if (!live_.count(o.ptr)) ADD_FAILURE() << "use of a released or unknown object";
    if (com_depth <= 0) ADD_FAILURE() << "COM object used without COM initialised";
  }
  std::string label(void* p) const {
    auto it = live_.find(p);
    return it == live_.end() ? "<unknown>" : it->second;
  }
  std::string bstr_text(Bstr b) const {
    if (!b.ptr) return "";
    auto it = bstrs_.find(b.ptr);
    if (it == bstrs_.end()) ADD_FAILURE() << "use of a freed BSTR";
    return it == bstrs_.end() ? "<freed>" : it->second;
  }
  // Raised before use, so the first id is 0x1001. No id is null or handed out twice, so a stale
  // pointer can't pass for a newer object.
  void* new_id() { return reinterpret_cast<void*>(++next_id_); }

  std::uintptr_t next_id_ = 0x1000;
  std::map<void*, std::string> live_;
  std::map<void*, std::string> bstrs_;
  std::map<void*, std::vector<std::string>> arrays_;
  std::map<void*, std::vector<std::string>> puts_;
  std::map<std::pair<std::string, int>, HResult> fail_;
  std::set<std::pair<std::string, int>> null_;
  std::map<std::string, int> counts_;
  std::map<std::string, int> kinds_;
};

} // namespace mirel::firewall::testing
