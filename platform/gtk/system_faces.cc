#include "gtk/system_faces.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "gtk/face_style.h"

namespace quirel::gtk {

namespace {

bool installed(const char* family) {
  FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* found = pattern && fields ? FcFontList(nullptr, pattern, fields) : nullptr;
  bool any = found && found->nfont > 0;
  if (found) FcFontSetDestroy(found);
  if (fields) FcObjectSetDestroy(fields);
  if (pattern) FcPatternDestroy(pattern);
  return any;
}

// Asked once: fonts installed while the program runs reach it at its next start.
bool windows_faces_absent() {
  static const bool absent = !installed("Segoe UI Variable Text") && !installed("Segoe UI");
  return absent;
}

// The installed family the desktop's interface font comes down to: the one
// the web view itself draws `system-ui` with. Empty when fontconfig finds none.
std::string desktop_face() {
  gchar* setting = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-font-name", &setting, nullptr);
  std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> font(
      pango_font_description_from_string(setting ? setting : "Sans"), pango_font_description_free);
  g_free(setting);
  const char* family = pango_font_description_get_family(font.get());
  FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family ? family : "Sans", nullptr);
  if (!pattern) return {};
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::string found;
  FcChar8* name = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
    found = reinterpret_cast<const char*>(name);
  if (match) FcPatternDestroy(match);
  return found;
}

}  // namespace

void use_system_faces(WebKitWebView* view) {
  if (!windows_faces_absent()) return;
  static const std::string style = system_faces_style(desktop_face());
  // A user style marked important outranks the page's own list.
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(style.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view), sheet);
  webkit_user_style_sheet_unref(sheet);
}

}  // namespace quirel::gtk
