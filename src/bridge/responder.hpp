#pragma once
// Settles one page call. The shell's implementation hands the answer to the
// main thread; it may be called from any thread, and only the first answer of
// a call counts (a second one is dropped).
#include <atomic>
#include <memory>
#include <string>

namespace mirel::bridge {

class Responder {
public:
  virtual ~Responder() = default;
  // `json_text` is the answer's JSON form, already written.
  void resolve(std::string json_text) {
    if (!answered_.exchange(true)) do_resolve(std::move(json_text));
  }
  // The page's promise rejects with this plain string.
  void reject(std::string error) {
    if (!answered_.exchange(true)) do_reject(std::move(error));
  }
  bool answered() const { return answered_.load(); }

protected:
  virtual void do_resolve(std::string json_text) = 0;
  virtual void do_reject(std::string error) = 0;

private:
  std::atomic<bool> answered_{false};
};

using ResponderPtr = std::shared_ptr<Responder>;

} // namespace mirel::bridge
