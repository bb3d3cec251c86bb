/*
 * Launches files and addresses through GIO's default handlers and asks the file manager over the
 * session bus to show a file. Both calls first turn their argument into a URI. When the bus or the
 * file manager fails, `reveal` drops that error and answers with whatever `open` says about the
 * parent folder.
 */
#include "opener.h"

#include <gio/gio.h>

namespace quirel::platform {

namespace {

// Takes ownership: the message is copied before the error is freed.
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// A colon marks an address unless the text starts with a slash, so "mailto:x" passes unchanged
// while "/tmp/a:b" becomes a file URI.
std::string to_uri(const std::string& target) {
  if (target.find(':') != std::string::npos && target.front() != '/') return target;
  GFile* file = g_file_new_for_path(target.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string out = uri;
  g_free(uri);
  g_object_unref(file);
  return out;
}

class DesktopOpener final : public Opener {
 public:
  std::optional<std::string> open(const std::string& target) override {
    GError* error = nullptr;
    std::string uri = to_uri(target);
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return take_error(error);
    return std::nullopt;
  }

  std::optional<std::string> reveal(const std::string& path) override {
    std::string uri = to_uri(path);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) {
      const gchar* uris[] = {uri.c_str(), nullptr};
      // Blocks the caller for up to 3000 ms.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
      g_object_unref(bus);
      if (reply) {
        g_variant_unref(reply);
        return std::nullopt;
      }
    }
    if (error) g_error_free(error);
    // No file manager answered: open the folder that holds the file instead.
    gchar* folder = g_path_get_dirname(path.c_str());
    std::string dir = folder;
    g_free(folder);
    return open(dir);
  }
};

}  // namespace

Opener& desktop_opener() {
  static DesktopOpener opener;
  return opener;
}

}  // namespace quirel::platform
