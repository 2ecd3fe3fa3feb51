#pragma once
// A loopback fake server of tests/fakes/ run as a Node child process: JSON
// control lines go to its standard input, its JSON event lines are collected
// from its standard output by a reader thread. Closing its input ends it.
//
//   NodeFake lobby;
//   ASSERT_TRUE(lobby.start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"}));
//   lobby.send({{"cmd", "announce"}, {"player", ...}});
//   Json frame; lobby.wait_for([](const Json& e) { return ...; }, 0, &frame);
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirel::e2e {

using Json = nlohmann::json;

class NodeFake {
public:
  NodeFake() = default;
  NodeFake(const NodeFake&) = delete;
  NodeFake& operator=(const NodeFake&) = delete;
  ~NodeFake();

  // Starts `argv` and waits for its {"event":"listening"} line (up to 120 s;
  // false at once when the fake ends first).
  bool start(const std::vector<std::string>& argv);

  // Writes one control line; no answer is awaited.
  bool send(const Json& cmd);

  // The first event from index `from` on that matches, waiting up to `ms`
  // (30 s by default: what a loaded machine may take for a page to act).
  bool wait_for(const std::function<bool(const Json&)>& match, size_t from = 0,
                Json* found = nullptr, int ms = 30000);

  size_t count();
  std::vector<Json> events();

private:
  void read_lines(int fd);

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::vector<Json> events_;
};

// The first frame a client sent to a fake (its `received` events carry the
// sender and the text), from event index `from` on, whose text is a JSON
// object of `type` that `match` takes, given the frame and its sender; a null
// Json when none came within `ms`.
using SentFrameMatch = std::function<bool(const Json& frame, const std::string& sender)>;
Json wait_sent_frame(NodeFake& fake, const std::string& type, size_t from = 0,
                     const SentFrameMatch& match = {}, int ms = 30000);

} // namespace mirel::e2e
