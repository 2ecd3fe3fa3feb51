#pragma once
// The `http` page service: the page's fetch over five commands.
//   fetch {method, url, headers: [[name, value]], body?: base64} -> request id
//   fetch_send {rid} -> {status, statusText, url, headers, rid: response id}
//   fetch_read_body {rid: response id} -> {data: base64, last}
//   fetch_cancel {rid}: aborts a request before or during fetch_send
//   fetch_cancel_body {rid: response id}: drops a response
// Ids belong to the window that made them.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "services/http/fetch_job.hpp"
#include "services/service.hpp"

namespace mirel::services::http {

class HttpService : public PageService {
public:
  // The permission set's URL scope of `plugin:http|fetch`.
  HttpService();
  // `check` is the URL scope of the page's fetch (first URL and every hop).
  explicit HttpService(UrlCheck check);
  std::string_view name_space() const override { return "http"; }
  void call(std::string_view command, const Json& args, const CallContext& ctx,
            bridge::ResponderPtr responder) override;

private:
  struct Entry {
    std::string window;
    std::shared_ptr<FetchJob> job;
    bool sent = false;
  };
  void fetch(const Json& args, const CallContext& ctx, const bridge::ResponderPtr& r);
  void send(std::uint32_t rid, const CallContext& ctx, const bridge::ResponderPtr& r);
  void read_body(std::uint32_t rid, const CallContext& ctx, const bridge::ResponderPtr& r);
  // The entry of `rid` when it belongs to the calling window: a window never
  // reaches another window's requests or responses.
  static Entry* owned(std::map<std::uint32_t, Entry>& from, std::uint32_t rid,
                      const CallContext& ctx);
  // Removes the entry of `rid` when it is the window's and answers its job.
  static std::shared_ptr<FetchJob> take(std::map<std::uint32_t, Entry>& from, std::uint32_t rid,
                                        const CallContext& ctx);

  // Shared with the transfer threads' callbacks, which may outlive a call.
  struct Registry {
    std::mutex mu;
    std::uint32_t next_id = 1;
    std::map<std::uint32_t, Entry> requests;
    std::map<std::uint32_t, Entry> responses;
  };

  UrlCheck check_;
  std::shared_ptr<Registry> reg_ = std::make_shared<Registry>();
};

} // namespace mirel::services::http
