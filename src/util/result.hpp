/*
 * Carries either a value or an error text out of a function, with the separate Err type telling
 * the two apart even when the value is itself a string.
 */
#pragma once
// Value-or-error-text result used at every boundary (command bodies, services).
#include <string>
#include <utility>
#include <variant>

namespace mirel {

struct Err {
  std::string text;
};

inline Err err(std::string text) { return Err{std::move(text)}; }

template <class T> class Result {
public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Err e) : v_(std::in_place_index<1>, std::move(e.text)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Throws std::bad_variant_access when the result holds an error, so test ok() first; error()
  // throws the same way on a success.
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(v_); }

private:
  std::variant<T, std::string> v_;
};

template <> class Result<void> {
public:
  // A default-made result is a success, which is what "return {};" yields. Its error() is then an
  // empty text and does not throw.
  Result() = default;
  Result(Err e) : error_(std::move(e.text)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

private:
  std::string error_;
  bool ok_ = true;
};

using Status = Result<void>;

} // namespace mirel
