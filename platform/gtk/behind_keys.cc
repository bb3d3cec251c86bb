#include "gtk/behind_keys.h"

namespace quirel::gtk {

namespace {

// A key with no letter and no editing command of its own, so the page takes
// nothing from it and WebKit hands it back.
constexpr guint kOurKey = GDK_KEY_Close;

}  // namespace

bool send_behind_keys(WebKitWebView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* where = gtk_widget_get_window(widget);
  if (!where) return false;
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(where));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = kOurKey;
  event->key.hardware_keycode = 0;
  event->key.string = g_strdup("");
  event->key.length = 0;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  if (GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr) gdk_event_set_device(event, keyboard);
  // Straight to the view: the window hears it only when the view gives it back.
  gtk_widget_event(widget, event);
  gdk_event_free(event);
  return true;
}

bool is_behind_keys(const GdkEventKey* key) {
  return key->keyval == kOurKey && key->hardware_keycode == 0;
}

}  // namespace quirel::gtk
