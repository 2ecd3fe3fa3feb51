/*
 * Serves the page's update calls by running the check and the install as separate jobs. A check
 * stores the offer it found under a new id, and the page later passes back only that id, so the
 * install works from the stored offer and not from page data. Jobs hold shared pointers to the
 * settings and offers, never the service itself, so they can finish after it is destroyed. The
 * offers are touched from several threads and are read or changed only under their mutex.
 */
#include "services/updater/updater_service.hpp"

#include <thread>

#include "acl/authority.hpp"
#include "services/updater/update_job.hpp"

namespace mirel::services::updater {
namespace {

Json offer_json(uint64_t id, const std::string& current, const UpdateOffer& offer) {
  // The package address and signature are left out; the id stands for them in the later install
  // call.
  return Json{{"id", id},
              {"currentVersion", current},
              {"version", offer.version},
              {"date", offer.date},
              {"notes", offer.notes}};
}

// Sends one progress event of a download to the page. Any thread.
void send_progress(const core::EventEmitter& emit, const Json& channel, const char* event,
                   Json data) {
  // Without an emitter the progress events are dropped and the download carries on.
  if (!emit) return;
  emit(kUpdaterEvent, Json{{"channel", channel}, {"event", event}, {"data", std::move(data)}});
}

// Runs a job body; an exception becomes the call's error text.
template <class F> void answer_guarded(const bridge::ResponderPtr& responder, F&& body) {
  // A job may be running at the top of its own thread, where an escaping exception would terminate
  // the process, and the page's call would stay unanswered.
  try {
    body();
  } catch (const std::exception& e) {
    responder->reject(std::string("updater failed: ") + e.what());
  }
}

} // namespace

UpdaterService::UpdaterService(UpdateSettings settings)
    : settings_(std::make_shared<const UpdateSettings>(std::move(settings))),
      offers_(std::make_shared<Offers>()) {}

void UpdaterService::call(std::string_view command, const Json& args, const CallContext& ctx,
                          bridge::ResponderPtr responder) {
  if (command == "check") return check(std::move(responder));
  if (command == "download_and_install")
    return download_and_install(args, ctx, std::move(responder));
  responder->reject(acl::unsupported_command_text("plugin:updater|" + std::string(command)));
}

void UpdaterService::run(std::function<void()> job) {
  if (settings_->run_task) return settings_->run_task(std::move(job));
  // Nothing joins this thread, so a job has to own or share whatever it uses.
  std::thread(std::move(job)).detach();
}

void UpdaterService::check(bridge::ResponderPtr responder) {
  run([settings = settings_, offers = offers_, responder] {
    answer_guarded(responder, [&] {
      auto found = check_for_update(*settings);
      if (!found) return responder->reject(found.error());
      // Two layers are unpacked here: the outer result tells whether the check worked, the inner
      // optional whether there is an update. No update is a successful answer, the JSON text null.
      if (!found->has_value()) return responder->resolve("null");
      uint64_t id;
      {
        // Held only for the insertion, not during the network request or the reply. Ids count up
        // from 1, so two checks that find the same version yield two separate offers, such as 1
        // and 2.
        std::lock_guard lock(offers->mu);
        id = offers->next_id++;
        offers->by_id.emplace(id, **found);
      }
      responder->resolve(offer_json(id, settings->current_version, **found).dump());
    });
  });
}

void UpdaterService::download_and_install(const Json& args, const CallContext& ctx,
                                          bridge::ResponderPtr responder) {
  auto id_it = args.find("id");
  // Refuses -1, 1.5 and "1" before the value is read as uint64_t. Arguments that are not a JSON
  // object find no id and end here as well.
  if (id_it == args.end() || !id_it->is_number_unsigned())
    return responder->reject("download_and_install needs the id of an update offer");
  UpdateOffer offer;
  {
    std::lock_guard lock(offers_->mu);
    auto it = offers_->by_id.find(id_it->get<uint64_t>());
    if (it == offers_->by_id.end()) return responder->reject("no such update offer");
    // One offer is installed at most once.
    offer = std::move(it->second);
    // The offer is gone before the job starts, so a failed download uses up its id too and the
    // page has to check again for a new one.
    offers_->by_id.erase(it);
  }
  // A missing channel is echoed as null in the events rather than refused.
  Json channel = args.contains("channel") ? args["channel"] : Json();
  run([settings = settings_, offer = std::move(offer), emit = ctx.emit, channel, responder] {
    answer_guarded(responder, [&] {
      ProgressSink sink;
      // The callbacks refer to the job's own captures. That holds because
      // download_and_install_update blocks, and the sink does not outlive this body.
      sink.started = [&](std::optional<uint64_t> length) {
        send_progress(emit, channel, "Started",
                      Json{{"contentLength", length ? Json(*length) : Json()}});
      };
      sink.progress = [&](size_t chunk) {
        send_progress(emit, channel, "Progress", Json{{"chunkLength", chunk}});
      };
      sink.finished = [&] { send_progress(emit, channel, "Finished", Json::object()); };
      auto done = download_and_install_update(*settings, offer, sink);
      if (!done) return responder->reject(done.error());
      responder->resolve("null");
    });
  });
}

std::unique_ptr<PageService> make_updater_service(UpdateSettings settings) {
  return std::make_unique<UpdaterService>(std::move(settings));
}

} // namespace mirel::services::updater
