#pragma once
// Choosing in a multiselect picker of the real window the way a player does,
// on a loaded machine: the option is clicked while the open list shows it,
// else the picker is opened first (the closed list keeps its options in the
// page, hidden, and WebDriver refuses a click on one), and both are tried
// again until the chosen chips show.
#include <string>

#include "eventually.hpp"
#include "real_window.hpp"

namespace mirel::e2e {

// Whether `expr` holds in the page within `ms` (once when 0).
inline bool page_holds(RealWindow& w, const std::string& expr, const Json& args, int ms) {
  return eventually(
      [&] {
        auto r = w.run_async("return !!(" + expr + ");", args);
        return r["ok"] == true && r["value"] == true;
      },
      ms);
}

// Clicks `option` (a CSS selector of list items), opening the picker through
// `opener` when needed, until at least `want` elements match `chips`; false
// when that did not happen within `ms`. `last_click` gets WebDriver's answer
// to the last click, for a failure message.
inline bool choose_in_picker(RealWindow& w, const std::string& opener, const std::string& option,
                             const std::string& chips, int want, int ms,
                             Json* last_click = nullptr) {
  const std::string enough = "document.querySelectorAll(arguments[0]).length >= arguments[1]";
  return eventually(
      [&] {
        if (page_holds(w, enough, Json::array({chips, want}), 0)) return true;
        const bool open = page_holds(w,
                                     "[...document.querySelectorAll(arguments[0])].some((li) => "
                                     "li.getClientRects().length > 0)",
                                     Json::array({option}), 200);
        Json click = w.click(open ? option : opener);
        if (last_click) *last_click = std::move(click);
        return page_holds(w, enough, Json::array({chips, want}), 1000);
      },
      ms);
}

} // namespace mirel::e2e
