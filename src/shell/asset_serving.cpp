/*
 * Connects the app's URI scheme to the asset store: the web context calls on_scheme_request for
 * each request and passes the store as user data. A request on the app's exact origin is answered
 * through answer_asset_request and becomes a WebKit response with a status, a type, a body stream
 * and, for HTML, a Content-Security-Policy header. Any other URI on the scheme is finished with a
 * permission error.
 */
#include "shell/asset_serving.h"

#include <string>

#include "shell/asset_scheme.h"
#include "shell/surface.h"

namespace quorvel::shell {
namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetStore*>(data);
  if (!is_app_uri(webkit_uri_scheme_request_get_uri(request))) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                        "not the application's origin");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  SchemeResponse answer = answer_asset_request(assets, webkit_uri_scheme_request_get_path(request));

  const auto size = static_cast<gint64>(answer.body.size());
  // g_bytes_new copies the body, so the stream no longer needs `answer` once this function
  // returns; the stream holds its own reference to the bytes.
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (answer.content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy",
                                answer.content_security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void serve_app_scheme(WebKitWebContext* context, const AssetStore& assets) {
  const std::string scheme(app_scheme);
  // The destroy notify is null, so the context never frees the store; the cast only suits GLib's
  // untyped user-data pointer, and the callback reads the store as const.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_scheme_request,
                                         const_cast<AssetStore*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quorvel::shell
