#pragma once
// Calls one command of a page service and waits for its one answer (services
// may answer at once or later from another thread).
#include <chrono>
#include <string_view>

#include <gtest/gtest.h>

#include "services/service.hpp"
#include "support/recording_responder.hpp"

namespace mirel::testing {

inline RecordingResponder::Answer
call_service(services::PageService& service, std::string_view command, const services::Json& args,
             const services::CallContext& ctx,
             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto r = make_responder();
  service.call(command, args, ctx, r);
  auto a = r->wait(limit);
  EXPECT_TRUE(a.has_value()) << command;
  return a.value_or(RecordingResponder::Answer{false, "<no answer>"});
}

} // namespace mirel::testing
