#pragma once
// A private D-Bus session with gnome-keyring's Secret Service on it, its
// login keyring unlocked with a throw-away password, for the real-window
// suites that log on with ATProto. Both daemons belong to the object and end
// by their pids when it ends. Programs use it through
// DBUS_SESSION_BUS_ADDRESS=<address()>.
//
//   PrivateKeyring keyring;
//   ASSERT_TRUE(keyring.start());
//   options.env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
#include <sys/types.h>

#include <string>

#include "support/temp_folder.hpp"

namespace mirel::e2e {

class PrivateKeyring {
public:
  PrivateKeyring() = default;
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;
  ~PrivateKeyring();

  // Starts both daemons; true once org.freedesktop.secrets is on the bus.
  bool start();
  const std::string& address() const { return address_; }

private:
  bool secrets_on_bus() const;

  mirel::testing::TempFolder home_;
  pid_t dbus_ = -1, keyring_ = -1;
  std::string address_;
};

} // namespace mirel::e2e
