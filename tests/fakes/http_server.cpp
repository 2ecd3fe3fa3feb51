/*
 * Runs a scriptable HTTP or HTTPS server on loopback, with an accept thread and one worker per
 * connection. A worker wraps its socket in a Connection, which hides whether TLS is in use, reads
 * one request, records it through lookup() and sends the copied route, possibly held, stalled, cut
 * short or followed by a trickle. mu_ guards the routes, counts, log, worker list and open
 * descriptors; cv_ wakes waiters when a request arrives, a stalled client leaves, responses are
 * released or the server ends. Shutdown relies on stopping_ being set first, then on waking the
 * blocked threads before joining them.
 */
#include "fakes/http_server.hpp"
#include "fakes/loopback_listen.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace mirel::fakes {
namespace {

std::string lower(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

// The server side of TLS: a fresh P-256 key and a self-signed certificate for
// 127.0.0.1 and localhost, valid for a day, also written out as PEM.
class HttpServer::Tls {
public:
  Tls() {
    key_ = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, the version that allows the
    // extensions added below.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // The start lies an hour in the past, so a clock that runs slightly behind still accepts the
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key_);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    const std::pair<int, const char*> extensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}};
    for (const auto& [nid, value] : extensions) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signing comes after the fields and extensions are in place, since the signature covers them.
    X509_sign(x, key_, EVP_sha256());
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!key_ || !ctx_ || SSL_CTX_use_certificate(ctx_, x) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_, key_) != 1)
      throw std::runtime_error("TLS set-up failed");
    // mkstemp() replaces the X characters in this array, so afterwards path holds the real file
    // name, which the destructor removes.
    char path[] = "/tmp/mirel-test-cert-XXXXXX";
    int fd = ::mkstemp(path);
    FILE* out = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!out || PEM_write_X509(out, x) != 1) throw std::runtime_error("certificate not written");
    std::fclose(out);
    certificate_ = path;
    // The context took its own reference in SSL_CTX_use_certificate(), so this one can be dropped.
    X509_free(x);
  }
  ~Tls() {
    SSL_CTX_free(ctx_);
    EVP_PKEY_free(key_);
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove(certificate_, ec);
  }
  SSL_CTX* context() const { return ctx_; }
  const std::filesystem::path& certificate() const { return certificate_; }

private:
  EVP_PKEY* key_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  std::filesystem::path certificate_;
};

// One accepted connection, plain or TLS.
class HttpServer::Connection {
public:
  // The descriptor is borrowed: serve() closes it after this object is gone. The TLS handshake
  // runs here, on the worker thread, so a slow client does not hold up the accept loop.
  Connection(int fd, const Tls* tls) : fd_(fd) {
    if (!tls) return;
    ssl_ = SSL_new(tls->context());
    SSL_set_fd(ssl_, fd);
    if (SSL_accept(ssl_) != 1) failed_ = true;
  }
  ~Connection() {
    // SSL_shutdown() must not follow a failed handshake. SSL_free() accepts null, which covers
    // plain connections.
    if (ssl_ && !failed_) SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  bool ok() const { return !failed_; }
  ssize_t recv(char* buf, size_t size) {
    if (!ssl_) return ::recv(fd_, buf, size, 0);
    int n = SSL_read(ssl_, buf, static_cast<int>(size));
    // The end of the stream and an error both become -1; callers test for n <= 0, which also fits
    // the 0 of a plain recv().
    return n > 0 ? n : -1;
  }
  bool send_all(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ssl_ ? SSL_write(ssl_, data, static_cast<int>(size))
                       : ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  int fd() const { return fd_; }

private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool failed_ = false;
};

namespace {

// Reads one request: its head, then a body of Content-Length bytes.
std::optional<HttpServer::Seen> read_request(HttpServer::Connection& fd) {
  std::string buf;
  char tmp[4096];
  size_t head_end;
  while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = fd.recv(tmp, sizeof tmp);
    if (n <= 0) return std::nullopt;
    buf.append(tmp, static_cast<size_t>(n));
    // Limits a head that has not ended yet to 64 KiB. The body is not counted against this limit
    // unless it arrives while the head is still being read.
    if (buf.size() > 65536) return std::nullopt;
  }
  HttpServer::Seen out;
  size_t line_end = buf.find("\r\n");
  size_t sp1 = buf.find(' ');
  // Both spaces must lie within the first line. For "GET /a" without a version, the next space
  // found is in a later header or absent, and the request is rejected.
  size_t sp2 = sp1 < line_end ? buf.find(' ', sp1 + 1) : std::string::npos;
  if (sp2 == std::string::npos || sp2 > line_end) return std::nullopt;
  out.method = buf.substr(0, sp1);
  out.path = buf.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t length = 0;
  for (size_t pos = line_end + 2; pos < head_end;) {
    size_t e = buf.find("\r\n", pos);
    std::string line = buf.substr(pos, e - pos);
    // Advanced before the colon test, so that skipping a malformed line still moves on.
    pos = e + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string k = line.substr(0, colon), v = line.substr(colon + 1);
    while (!v.empty() && v.front() == ' ')
      v.erase(0, 1);
    if (lower(k) == "content-length") length = std::strtoul(v.c_str(), nullptr, 10);
    out.headers.emplace_back(std::move(k), std::move(v));
  }
  out.body = buf.substr(head_end + 4);
  while (out.body.size() < length) {
    ssize_t n = fd.recv(tmp, sizeof tmp);
    if (n <= 0) return std::nullopt;
    out.body.append(tmp, static_cast<size_t>(n));
  }
  return out;
}

const char* reason(int status) {
  switch (status) {
  case 200: return "OK";
  case 301: return "Moved Permanently";
  case 302: return "Found";
  case 404: return "Not Found";
  case 500: return "Internal Server Error";
  default: return "Status";
  }
}

} // namespace

HttpServer::HttpServer() : HttpServer(HttpServerOptions{}) {}

HttpServer::HttpServer(HttpServerOptions options) {
  // Made before the accept thread starts, because workers read tls_ without a lock.
  if (options.tls) tls_ = std::make_unique<Tls>();
  const LoopbackListener listener = listen_on_loopback(options.port, 64, true);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  {
    // Taking the lock after stopping_ is set means a waiter either sees the new state or is
    // already waiting when cv_ is notified. The sockets are shut down, not closed, which wakes
    // blocked reads and writes while serve() remains the one to close them.
    std::lock_guard lock(mu_);
    released_ = true;
    for (int fd : open_fds_)
      ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  // Joined with mu_ free, because serve() takes it on its way out.
  for (auto& t : workers_)
    t.join();
  ::close(listen_fd_);
}

void HttpServer::route(const std::string& path, HttpRoute r) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(r);
}

std::string HttpServer::url(std::string_view path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) +
         std::string(path);
}

const std::filesystem::path& HttpServer::certificate_file() const {
  // Gives plain servers an empty path with static lifetime, so the returned reference stays valid.
  static const std::filesystem::path none;
  return tls_ ? tls_->certificate() : none;
}

int HttpServer::requests(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

int HttpServer::total_requests() const {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const auto& [path, count] : counts_)
    n += count;
  return n;
}

void HttpServer::wait_for_requests(const std::string& path, int n) {
  std::unique_lock lock(mu_);
  // Indexing adds a zero count for a path not yet requested, which leaves total_requests()
  // unchanged.
  cv_.wait(lock, [&] { return stopping_ || counts_[path] >= n; });
}

std::vector<HttpServer::Seen> HttpServer::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

bool HttpServer::wait_client_gone(int n) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return gone_ >= n; });
}

void HttpServer::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

// The pattern repeats every kPeriod bytes, so a large body is sent straight
// out of one precomputed buffer.
constexpr uint64_t kPeriod = 65521;
constexpr uint64_t kSendChunk = 1u << 20;

char HttpServer::pattern_byte(uint64_t index) {
  // Index 1 gives 7, so 'h'; index 251 gives (1757 + 1) % 26 = 16, so 'q'. The j / 251 term shifts
  // the sequence by one letter every 251 bytes, and index 65521 starts again at 'a'.
  uint64_t j = index % kPeriod;
  return static_cast<char>('a' + (j * 7 + j / 251) % 26);
}

namespace {
const std::string& pattern_cycle() {
  static const std::string cycle = [] {
    // One period plus one chunk, so a full chunk can be read from any starting offset below
    // kPeriod.
    std::string s(kPeriod + kSendChunk, '\0');
    for (uint64_t i = 0; i < s.size(); ++i)
      s[i] = HttpServer::pattern_byte(i);
    return s;
  }();
  return cycle;
}
} // namespace

std::string HttpServer::pattern(uint64_t size) {
  std::string s(size, '\0');
  for (uint64_t i = 0; i < size; ++i)
    s[i] = pattern_byte(i);
  return s;
}

void HttpServer::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mu_);
    // Recorded under the same lock that covers the thread's start, so the entry exists before the
    // worker can reach its erase.
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

std::optional<HttpRoute> HttpServer::lookup(Seen request) {
  std::lock_guard lock(mu_);
  // Counted before any hold, so wait_for_requests() can return while the response is still
  // waiting. Paths without a route are counted and logged too.
  ++counts_[request.path];
  auto it = routes_.find(request.path);
  seen_.push_back(std::move(request));
  cv_.notify_all();
  if (it == routes_.end()) return std::nullopt;
  return it->second;
}

bool HttpServer::wait_released() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return released_ || stopping_; });
  // When both flags are set, stopping wins: the destructor also sets released_, and a held
  // response is then dropped instead of sent.
  return !stopping_;
}

// Waits for release() while watching the connection: a client that closes it
// is counted for wait_client_gone().
bool HttpServer::stall(int fd) {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, std::chrono::milliseconds(20), [&] { return released_ || stopping_; }))
        return !stopping_;
    }
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    // Extra bytes from the client set POLLIN alone and do not count as leaving; a closed or
    // half-closed connection does.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      {
        std::lock_guard lock(mu_);
        ++gone_;
      }
      cv_.notify_all();
      return false;
    }
  }
}

void HttpServer::serve(int fd) {
  // A write to a client that went away must end this thread's response, not
  // the test process (TLS writes cannot pass MSG_NOSIGNAL).
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // The mask belongs to this thread, so signal handling elsewhere in the process is unchanged.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  {
    // The inner scope destroys the Connection before the socket is shut down, so the TLS close
    // message can still be sent.
    Connection c(fd, tls_.get());
    std::optional<Seen> request;
    if (c.ok()) request = read_request(c);
    if (request) {
      HttpRoute r;
      if (auto found = lookup(std::move(*request)))
        r = std::move(*found);
      else
        r = HttpRoute{.status = 404, .body = "no such file"};
      if (!r.hold || wait_released()) send_response(c, r);
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  // Removal and close share one lock, so the destructor cannot shut down a descriptor number that
  // has already been reused.
  std::lock_guard lock(mu_);
  open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
  ::close(fd);
}

void HttpServer::send_response(Connection& c, const HttpRoute& r) {
  const uint64_t size = r.generated_size > 0 ? r.generated_size : r.body.size();
  const std::string eol = r.bare_lf ? "\n" : "\r\n";
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " +
                     (r.reason.empty() ? reason(r.status) : r.reason) + eol;
  // The length is that of the full body even when close_after cuts it: a size of 100 with
  // close_after 40 announces 100 and sends 40.
  if (r.content_length) head += "Content-Length: " + std::to_string(size) + eol;
  if (!r.location.empty()) head += "Location: " + r.location + eol;
  for (const auto& [k, v] : r.headers)
    head += k + ": " + v + eol;
  head += "Connection: close" + eol + eol;
  if (!c.send_all(head.data(), head.size())) return;

  uint64_t limit = std::min(size, r.close_after.value_or(size));
  const char* source = r.generated_size > 0 ? pattern_cycle().data() : r.body.data();
  for (uint64_t sent = 0; sent < limit;) {
    // A chunk is shortened to end exactly at the stall point. With 3 MiB and a stall at 1.5 MiB,
    // sends end at 1 and 1.5 MiB, then after release at 2.5 and 3. A stall point at or past the
    // limit is not reached, as the loop ends first.
    if (r.stall_after && sent == *r.stall_after && !stall(c.fd())) return;
    uint64_t end = std::min(limit, sent + kSendChunk);
    if (r.stall_after && sent < *r.stall_after) end = std::min(end, *r.stall_after);
    // At 1 MiB sent, the offset is 1048576 % 65521 = 240, where the pattern continues without a
    // break.
    const char* from = r.generated_size > 0 ? source + sent % kPeriod : source + sent;
    if (!c.send_all(from, end - sent)) return;
    sent = end;
  }
  trickle(c, r);
}

bool HttpServer::trickle(Connection& c, const HttpRoute& r) {
  if (r.trickle_bytes == 0) return true;
  const std::string bytes(r.trickle_bytes, 't');
  for (;;) {
    {
      std::unique_lock lock(mu_);
      // The wait serves as the pause between sends and ends early when the server stops. The lock
      // is dropped before sending, so a slow client does not block other threads.
      if (cv_.wait_for(lock, r.trickle_every, [&] { return stopping_.load(); })) return false;
    }
    if (!c.send_all(bytes.data(), bytes.size())) return false;
  }
}

} // namespace mirel::fakes
