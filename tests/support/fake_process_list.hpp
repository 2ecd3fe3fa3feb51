/*
 * Simulates processes that die with a delay: a stop request only marks an entry as ending, and the
 * next sleep turns marked entries dead. Holds, stop requests and sleeps are recorded in public
 * lists for the test to check.
 */
#pragma once
// A scripted process list for the emulator stop procedure: each process ends
// at the first sleep after the stop request it obeys.
#include <map>
#include <utility>
#include <vector>

#include "platform/process_list.hpp"

namespace mirel::testing {

class FakeProcessList : public platform::ProcessList {
public:
  struct Proc {
    std::optional<std::filesystem::path> exe;
    bool obeys_term = true;
    bool obeys_kill = true;
    bool alive = true;
    bool ending = false;
  };

  void add(platform::Pid pid, Proc p) {
    procs_[pid] = std::move(p);
    // Keeps the order of adding, which the map would replace by pid order.
    order_.push_back(pid);
  }

  std::vector<platform::ProcessEntry> processes() override {
    std::vector<platform::ProcessEntry> out;
    for (auto pid : order_) {
      if (procs_[pid].alive) out.push_back({pid, procs_[pid].exe});
    }
    return out;
  }
  bool hold(platform::Pid pid, const std::filesystem::path&) override {
    held.push_back(pid);
    return procs_[pid].alive;
  }
  bool running(platform::Pid pid) override { return procs_[pid].alive; }
  platform::StopRequest request_stop(platform::Pid pid, bool force) override {
    requests.emplace_back(pid, force);
    Proc& p = procs_[pid];
    // A process that ignores TERM but obeys KILL stays unmarked until the forced request, then
    // dies at the following sleep.
    if (force ? p.obeys_kill : p.obeys_term) p.ending = true;
    return {force ? "KILL" : "TERM", "Ok(())"};
  }
  void sleep(std::chrono::milliseconds d) override {
    // No real time passes; the duration is only noted.
    sleeps.push_back(d);
    for (auto& [pid, p] : procs_) {
      if (p.ending) p.alive = false;
    }
  }
  platform::Pid self() const override { return self_pid; }

  platform::Pid self_pid = 1;
  std::vector<platform::Pid> held;
  std::vector<std::pair<platform::Pid, bool>> requests;
  std::vector<std::chrono::milliseconds> sleeps;

private:
  std::map<platform::Pid, Proc> procs_;
  std::vector<platform::Pid> order_;
};

} // namespace mirel::testing
