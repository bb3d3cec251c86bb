// A close request that waits its turn behind the writer's keys. WebKit hands
// the page its keys one at a time, each once the page has taken the one
// before, while a script the window runs reaches the page at once: a close
// told the page that way would overtake the last letters typed before it,
// and the page would save without them. A key of our own sent into the view
// travels the same road, after every key already waiting; the page lets it
// pass untaken, and WebKit gives it back to the window, which then knows the
// page has taken every key pressed before it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quirel::gtk {

// Sends the view our own key, behind the keys it has still to hand the page;
// false when the view is not on screen yet, so no key can be waiting.
bool send_behind_keys(WebKitWebView* view);

// Whether a key the window hears is ours, given back by the view: no
// keyboard sends a key without a key code.
bool is_behind_keys(const GdkEventKey* key);

}  // namespace quirel::gtk
