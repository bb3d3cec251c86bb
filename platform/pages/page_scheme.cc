/*
 * Reads requests on the packed pages' scheme, answers them, and decides where the view may
 * navigate. Bodies are held whole in memory in both directions, and each answer carries the
 * caller's content policy.
 */
#include "pages/page_scheme.h"

#include <libsoup/soup.h>

namespace quirel::platform {

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return body;
  char chunk[65536];
  for (;;) {
    gssize n = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.append(chunk, static_cast<std::size_t>(n));
  }
  // WebKit hands over its own reference to the body stream, so it is released here.
  g_object_unref(in);
  return body;
}

void respond(WebKitURISchemeRequest* request, int status, std::string_view type, std::string_view body,
             std::string_view policy) {
  // `g_bytes_new` copies the body, so the caller's view need not outlive this call.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(policy).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes ownership of the headers, which is why they are not freed below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// FALSE leaves responses to WebKit's default; TRUE means decided here. New windows skip the
// navigation branch and are ignored.
gboolean keep_to_pages(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The origin ends in a slash, so a longer host name that begins with "localhost" does not
    // match.
    if (uri && starts_with(uri, kPageOrigin)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace quirel::platform
