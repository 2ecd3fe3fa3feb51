/*
 * Separates an absent argument from a wrong one. `find_arg` folds a missing key, a null value and
 * non-object arguments into a null pointer; `arg` throws on that and on a failed conversion, while
 * `opt_arg` forgives only the former.
 */
#pragma once
// Reading a page service's JSON arguments. Each reader throws ArgError with
// the bridge's invalid-args text; a service catches it and rejects the call.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirel::services {

struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The pointer leads into `args` and holds only as long as that object lives unchanged.
inline const nlohmann::ordered_json* find_arg(const nlohmann::ordered_json& args,
                                              std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

template <class T>
T arg(const nlohmann::ordered_json& args, std::string_view command, std::string_view key) {
  const auto* v = find_arg(args, key);
  if (!v)
    throw ArgError("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                   "`: command " + std::string(command) + " missing required key " +
                   std::string(key));
  try {
    return v->template get<T>();
  } catch (const nlohmann::json::exception& e) {
    throw ArgError("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                   "`: " + e.what());
  }
}

template <class T>
std::optional<T> opt_arg(const nlohmann::ordered_json& args, std::string_view command,
                         std::string_view key) {
  // A value that is present must still convert: for a string, `{"title": null}` gives no value,
  // but `{"title": 5}` throws.
  if (!find_arg(args, key)) return std::nullopt;
  return arg<T>(args, command, key);
}

} // namespace mirel::services
