/*
 * Serves the page's fetch by moving each job through two maps. fetch validates a request and files
 * an unstarted job under requests; send starts it, and when the head arrives the job is filed
 * under responses with a new id, from which read_body streams until the last chunk or an error
 * drops it. The registry's mutex guards both maps and the id counter. It is released before a
 * job's start, read_body or cancel is called, because their handlers can run on the spot and lock
 * it themselves.
 */
#include "services/http/http_service.hpp"

#include "acl/authority.hpp"
#include "services/args.hpp"
#include "util/base64.hpp"

namespace mirel::services::http {

namespace {

Json headers_json(const Headers& headers) {
  Json out = Json::array();
  // An array of pairs, not an object, keeps the order and repeated names such as two Set-Cookie
  // headers.
  for (const auto& [k, v] : headers)
    out.push_back(Json::array({k, v}));
  return out;
}

// A header name or value holding CR, LF or NUL would smuggle a header line.
bool header_text_ok(const std::string& s) {
  // The explicit length 3 brings the NUL into the set; built from the bare literal, the string
  // would end before it.
  return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

Result<FetchRequest> read_request(const Json& args) {
  FetchRequest req;
  req.method = opt_arg<std::string>(args, "fetch", "method").value_or("GET");
  req.url = arg<std::string>(args, "fetch", "url");
  auto headers = opt_arg<std::vector<std::vector<std::string>>>(args, "fetch", "headers")
                     .value_or(std::vector<std::vector<std::string>>{});
  for (auto& h : headers) {
    if (h.size() != 2 || h[0].empty() || !header_text_ok(h[0]) || !header_text_ok(h[1]))
      return err("invalid request header");
    req.headers.emplace_back(std::move(h[0]), std::move(h[1]));
  }
  // The method opens the request line, where a space ends it, so a space inside would let the rest
  // pass for the target.
  if (!header_text_ok(req.method) || req.method.find(' ') != std::string::npos)
    return err("invalid request method");
  if (auto body = opt_arg<std::string>(args, "fetch", "body")) {
    req.body = util::base64_decode(*body);
    if (!req.body) return err("request body is not valid base64");
  }
  return req;
}

} // namespace

HttpService::HttpService()
    : HttpService(
          [](std::string_view url) { return acl::check_http_url("plugin:http|fetch", url); }) {}

HttpService::HttpService(UrlCheck check) : check_(std::move(check)) {}

void HttpService::call(std::string_view command, const Json& args, const CallContext& ctx,
                       bridge::ResponderPtr r) {
  try {
    if (command == "fetch") return fetch(args, ctx, r);
    // fetch is matched before this because it has no rid; the commands below all need one.
    auto rid = arg<std::uint32_t>(args, command, "rid");
    if (command == "fetch_send") return send(rid, ctx, r);
    if (command == "fetch_read_body") return read_body(rid, ctx, r);
    if (command == "fetch_cancel" || command == "fetch_cancel_body") {
      std::shared_ptr<FetchJob> job;
      {
        std::lock_guard lock(reg_->mu);
        job = take(command == "fetch_cancel" ? reg_->requests : reg_->responses, rid, ctx);
      }
      // An id that is unknown, already finished or another window's gives no job, and the call
      // still resolves, so cancelling twice does no harm.
      if (job) job->cancel();
      return r->resolve("null");
    }
    r->reject("unknown http command: " + std::string(command));
  } catch (const ArgError& e) {
    r->reject(e.what());
  }
}

void HttpService::fetch(const Json& args, const CallContext& ctx, const bridge::ResponderPtr& r) {
  auto req = read_request(args);
  if (!req) return r->reject(req.error());
  // The first URL is checked here as well, so a refused URL fails at once.
  if (auto s = check_(req->url); !s) return r->reject(s.error());
  std::lock_guard lock(reg_->mu);
  auto id = reg_->next_id++;
  // The job only starts with fetch_send. Requests and responses draw on one counter: a lone fetch
  // gets request id 1, and its response then gets id 2.
  reg_->requests[id] = Entry{ctx.window_label, std::make_shared<FetchJob>(std::move(*req), check_)};
  r->resolve(std::to_string(id));
}

HttpService::Entry* HttpService::owned(std::map<std::uint32_t, Entry>& from, std::uint32_t rid,
                                       const CallContext& ctx) {
  auto it = from.find(rid);
  // Another window's id looks just like an unknown one to the caller. The pointer leads into the
  // map, so it is good only while the registry lock is held and the entry stays.
  return it == from.end() || it->second.window != ctx.window_label ? nullptr : &it->second;
}

std::shared_ptr<FetchJob> HttpService::take(std::map<std::uint32_t, Entry>& from, std::uint32_t rid,
                                            const CallContext& ctx) {
  Entry* e = owned(from, rid, ctx);
  if (!e) return nullptr;
  // Copied before the erase, which destroys the entry e points to.
  auto job = e->job;
  from.erase(rid);
  return job;
}

void HttpService::send(std::uint32_t rid, const CallContext& ctx, const bridge::ResponderPtr& r) {
  std::shared_ptr<FetchJob> job;
  {
    std::lock_guard lock(reg_->mu);
    Entry* e = owned(reg_->requests, rid, ctx);
    if (!e || e->sent) return r->reject("invalid request id: " + std::to_string(rid));
    // The entry stays in requests while the transfer runs so that fetch_cancel can find it; the
    // flag stops a second fetch_send from starting the job again.
    e->sent = true;
    job = e->job;
  }
  // Runs on the transfer thread (or the cancelling one).
  std::weak_ptr<FetchJob> weak = job;
  // The job stores this handler, so a shared_ptr to the job in the capture would make it own
  // itself until the head is answered.
  job->start([reg = reg_, rid, weak, window = ctx.window_label, r](Result<ResponseHead> head) {
    std::unique_lock lock(reg->mu);
    reg->requests.erase(rid);
    if (!head) {
      lock.unlock();
      return r->reject(head.error());
    }
    auto id = reg->next_id++;
    // weak.lock() finds the job here: a head without error comes only from the transfer thread,
    // which holds the job while it runs.
    reg->responses[id] = Entry{window, weak.lock(), true};
    lock.unlock();
    Json answer{{"status", head->status},
                {"statusText", head->status_text},
                {"url", head->url},
                {"headers", headers_json(head->headers)},
                {"rid", id}};
    r->resolve(answer.dump());
  });
}

void HttpService::read_body(std::uint32_t rid, const CallContext& ctx,
                            const bridge::ResponderPtr& r) {
  std::shared_ptr<FetchJob> job;
  {
    std::lock_guard lock(reg_->mu);
    Entry* e = owned(reg_->responses, rid, ctx);
    if (!e) return r->reject("invalid response id: " + std::to_string(rid));
    job = e->job;
  }
  job->read_body([reg = reg_, rid, r](Result<BodyChunk> chunk) {
    if (!chunk || chunk->last) {
      std::lock_guard lock(reg->mu);
      // After the last chunk or an error the id is gone, so a further read is rejected as an
      // invalid response id.
      reg->responses.erase(rid);
    }
    if (!chunk) return r->reject(chunk.error());
    r->resolve(Json{{"data", util::base64_encode(chunk->data)}, {"last", chunk->last}}.dump());
  });
}

} // namespace mirel::services::http
