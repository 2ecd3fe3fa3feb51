#pragma once
// A ROM library in a temporary folder (resource folder, ROM root below an
// APPDATA-like folder) with a loopback ROM host, recorded events and log.
#include <string>

#include <gtest/gtest.h>

#include "core/app_handle.hpp"
#include "fakes/http_server.hpp"
#include "support/event_recorder.hpp"
#include "support/temp_folder.hpp"
#include "util/log.hpp"

namespace mirel::testing {

class RomHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    app_.resource_dir = t_ / "res";
    app_.rom_root = t_ / "appdata" / "app.mirel.lobby" / "ROMs";
    app_.emit = events_.emitter();
  }
  // Catalogue text with every "@/" turned into the ROM host's address.
  std::string at_server(std::string text) const {
    for (size_t at; (at = text.find("@/")) != std::string::npos;)
      text.replace(at, 1, server_.url(""));
    return text;
  }

  fakes::HttpServer server_;
  TempFolder t_;
  EventRecorder events_;
  core::AppHandle app_;
  log::Capture log_;
};

} // namespace mirel::testing
