// The quirel:// scheme both windowed programs serve their packed pages and
// answers on: the origin, reading a request's body, answering it, and keeping
// the view on the packed pages.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace quirel::platform {

inline constexpr std::string_view kPageScheme = "quirel";
inline constexpr std::string_view kPageOrigin = "quirel://localhost/";

inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The request's whole body (empty when it has none).
std::string read_body(WebKitURISchemeRequest* request);

// Finishes the request with `body`, never cached, under the page's policy.
void respond(WebKitURISchemeRequest* request, int status, std::string_view type, std::string_view body,
             std::string_view policy);

// "decide-policy": only the packed pages are ever shown, so links, dropped
// files and new windows never navigate anywhere else.
gboolean keep_to_pages(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);

}  // namespace quirel::platform
