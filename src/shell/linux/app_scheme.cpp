// mirel://localhost/: answers the web view's requests from the embedded asset
// set (main thread, the scheme's request callback).
#include <string>

#include "acl/authority.hpp"
#include "assets/resolver.hpp"
#include "shell/linux/gtk_shell.hpp"
#include "util/log.hpp"

namespace mirel::shell::linux_gtk {

namespace {

// Ends the request with an error in place of a response. WebKit does not take ownership of the
// GError, so it is freed here.
void fail(WebKitURISchemeRequest* request, const std::string& why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* s = static_cast<ShellState*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The address may be null, and building a std::string from a null pointer is undefined, so an
  // empty text takes its place in the check and in the message.
  if (!acl::is_app_origin(uri ? uri : "")) {
    fail(request, std::string("no such host: ") + (uri ? uri : ""));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = assets::resolve_request(*s->options->assets, path ? path : "");
  if (!served.ok()) {
    log::warn(served.error());
    fail(request, served.error());
    return;
  }
  // WebKit reads the stream after this callback has returned, so the content moves into a heap
  // string. The GBytes only borrows that memory, and its free function deletes the string when the
  // last reference goes.
  auto* content = new std::string(std::move(served->content));
  GBytes* bytes = g_bytes_new_with_free_func(
      content->data(), content->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      content);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const std::string mime(served->mime);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops only this function's references. The response holds the stream and the stream holds the
  // bytes, so the content stays alive until WebKit has finished with it.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

} // namespace

void register_app_scheme(ShellState& s) {
  // The state is passed as a bare pointer with no destroy callback, so it must outlive the
  // requests of this context, as must the options and assets that each accepted request reads
  // through it.
  webkit_web_context_register_uri_scheme(s.context, "mirel", on_request, &s, nullptr);
  // Secure (modules, local storage) and CORS-enabled (fetch of its own assets).
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "mirel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "mirel");
}

} // namespace mirel::shell::linux_gtk
