// The interface face on a system without Windows' own faces.
#pragma once

#include <webkit2/webkit2.h>

namespace quirel::gtk {

// When neither "Segoe UI Variable Text" nor "Segoe UI" is installed, the view
// is given a user style that names the desktop's own interface face first,
// as the installed family it comes down to. The page would end on that face
// anyway; the web view, though, looks each absent or generic name up again
// for every size, weight and style the page draws, which was most of the
// first layout's time. With either Windows face installed, nothing changes.
void use_system_faces(WebKitWebView* view);

}  // namespace quirel::gtk
