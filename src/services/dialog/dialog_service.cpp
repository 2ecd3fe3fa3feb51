/*
 * Shows GTK dialogs for the page and answers when the user responds. `call` picks the command, and
 * the matching function builds a dialog, connects a response handler and returns once it is shown.
 * The responder travels to that handler in a heap-allocated `Pending`, which the handler deletes
 * after answering. The page script routes `alert` and `confirm` to the same message command.
 */
#include "services/dialog/dialog_service.hpp"

#include <gtk/gtk.h>

#include "acl/authority.hpp"
#include "services/args.hpp"

namespace mirel::services::dialog {
namespace {

// Takes the first visible ordinary window in GTK's list and passes over popups. With none it
// returns null, and the dialog has no parent.
GtkWindow* parent_window() {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (gtk_widget_get_visible(GTK_WIDGET(w)) &&
        gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL) {
      found = w;
      break;
    }
  }
  // Frees only the list; the windows in it belong to GTK.
  g_list_free(all);
  return found;
}

// Keeps the responder alive between showing the dialog and the user's response.
struct Pending {
  bridge::ResponderPtr responder;
};

void open_folder(const Json& args, bridge::ResponderPtr responder) {
  auto title = opt_arg<std::string>(args, "open", "title").value_or("Select a folder");
  // Folders are the default; `"directory": false` picks a file instead.
  bool directory = opt_arg<bool>(args, "open", "directory").value_or(true);
  // The two null labels leave the button texts to GTK. A native chooser is a plain object and not
  // a widget, so the reference returned here is given up with `g_object_unref` in the handler.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent_window(),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  if (auto start = opt_arg<std::string>(args, "open", "defaultPath"))
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // The lambda captures nothing, as a C callback must be a bare function pointer; its state
  // arrives through `data`.
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* pending = static_cast<Pending*>(data);
                     Json answer = nullptr; // cancelled
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // GTK hands over the string, so it is copied into the answer and then
                       // freed. Without a file name the answer stays null, as on cancel.
                       if (gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         answer = std::string(f);
                         g_free(f);
                       }
                     }
                     pending->responder->resolve(answer.dump());
                     delete pending;
                     g_object_unref(d);
                   }),
                   new Pending{std::move(responder)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void message_box(const Json& args, bridge::ResponderPtr responder) {
  auto message = arg<std::string>(args, "message", "message");
  auto kind = opt_arg<std::string>(args, "message", "kind").value_or("info");
  auto buttons = opt_arg<std::string>(args, "message", "buttons").value_or("Ok");
  // An error or warning kind decides the icon whatever the buttons are. Otherwise the buttons do:
  // kind "info" with "OkCancel" shows a question, with "Ok" an information box.
  GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                        : kind == "warning" ? GTK_MESSAGE_WARNING
                        : buttons == "Ok"   ? GTK_MESSAGE_INFO
                                            : GTK_MESSAGE_QUESTION;
  // Unrecognised button names fall back to a single OK button.
  GtkButtonsType gtk_buttons = buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                               : buttons == "YesNo"  ? GTK_BUTTONS_YES_NO
                                                     : GTK_BUTTONS_OK;
  // The message goes in as an argument to "%s", so a percent sign in it is not read as a format.
  GtkWidget* box = gtk_message_dialog_new(parent_window(), GTK_DIALOG_MODAL, type, gtk_buttons,
                                          "%s", message.c_str());
  if (auto title = opt_arg<std::string>(args, "message", "title"))
    gtk_window_set_title(GTK_WINDOW(box), title->c_str());
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* pending = static_cast<Pending*>(data);
                     // Everything but OK and Yes counts as no, including closing the box by its
                     // window frame.
                     bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                     pending->responder->resolve(yes ? "true" : "false");
                     delete pending;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   new Pending{std::move(responder)});
  // Showing the box instead of running it returns at once and leaves the main loop free.
  gtk_widget_show(box);
}

} // namespace

void DialogService::call(std::string_view c, const Json& args, const CallContext&,
                         bridge::ResponderPtr responder) {
  try {
    if (c == "open") return open_folder(args, std::move(responder));
    if (c == "message") return message_box(args, std::move(responder));
    responder->reject(acl::unsupported_command_text("plugin:dialog|" + std::string(c)));
  } catch (const ArgError& e) {
    responder->reject(e.what());
  }
}

// `alert` drops the answer and only logs a failure. `confirm` returns the promise, so page code
// must await it: the promise itself is truthy whatever the user chose. An undefined message
// becomes an empty text.
std::string DialogService::page_script() const {
  // WebKit's own alert/confirm would block the page; native boxes answer later.
  return R"JS((function () {
  window.alert = function (message) {
    window.__MIREL__.invoke("plugin:dialog|message", { message: String(message === undefined ? "" : message) })
      .catch(function (err) { console.error("alert failed:", err); });
  };
  window.confirm = function (message) {
    return window.__MIREL__.invoke("plugin:dialog|message",
      { message: String(message === undefined ? "" : message), buttons: "OkCancel" });
  };
})();)JS";
}

} // namespace mirel::services::dialog
