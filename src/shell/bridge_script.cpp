#include "shell/bridge_script.hpp"

#include <cstdio>
#include <random>

#include <nlohmann/json.hpp>

namespace mirel::shell {

namespace {

// Listeners are kept here, in the page; the backend only learns their ids.
// Errors are always strings: a non-string from the transport is turned into
// its text. The token lives only in this closure: WebKit offers the message
// handler to every frame, so a message without it is not from this script.
constexpr std::string_view kTokenPlaceholder = "@MIREL_BRIDGE_TOKEN@";
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window !== window.top || window.__MIREL__) return;
  const handler = window.webkit.messageHandlers.mirel;
  const token = "@MIREL_BRIDGE_TOKEN@";
  const listeners = new Map();
  let nextId = 1;
  const asText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));
  function invoke(name, args) {
    let message;
    try {
      message = JSON.stringify({ name: String(name), args: args === undefined ? {} : args, token });
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return handler.postMessage(message).then(
      (reply) => {
        let r;
        try {
          r = JSON.parse(reply);
        } catch (e) {
          throw asText(e);
        }
        if (r.ok) return r.value;
        throw asText(r.error);
      },
      (e) => {
        throw asText(e);
      },
    );
  }
  async function listen(event, fn) {
    const id = nextId++;
    listeners.set(id, { event: String(event), fn });
    try {
      await invoke('plugin:event|listen', { event: String(event), handler: id });
    } catch (e) {
      listeners.delete(id);
      throw e;
    }
    return () => {
      if (!listeners.delete(id)) return;
      invoke('plugin:event|unlisten', { event: String(event), eventId: id }).catch(() => {});
    };
  }
  function deliver(event, payload) {
    for (const [id, l] of Array.from(listeners)) {
      if (l.event !== event) continue;
      try {
        l.fn({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }
  Object.defineProperty(window, '__MIREL__', {
    value: Object.freeze({ invoke, listen, __deliver: deliver }),
    configurable: false,
    enumerable: false,
    writable: false,
  });
})();
)JS";

} // namespace

std::string bridge_script(std::string_view token) {
  std::string s(kScript);
  s.replace(s.find(kTokenPlaceholder), kTokenPlaceholder.size(), token);
  return s;
}

std::string new_bridge_token() {
  // 128 bits from the system's entropy source, as hex (no quoting needed).
  std::random_device rd;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(rd()));
    token += part;
  }
  return token;
}

std::string deliver_entry(std::string_view event_json, std::string_view payload_json) {
  std::string s = "[";
  s.append(event_json).append(",").append(payload_json).append("]");
  return s;
}

std::string ok_reply(std::string_view value_json) {
  std::string s = R"({"ok":true,"value":)";
  s.append(value_json).append("}");
  return s;
}

std::string error_reply(std::string_view error) {
  nlohmann::json j = {{"ok", false}, {"error", std::string(error)}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace mirel::shell
