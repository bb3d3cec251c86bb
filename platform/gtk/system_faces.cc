#include "gtk/system_faces.h"

#include <fontconfig/fontconfig.h>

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

}  // namespace

void use_system_faces(WebKitWebView* view) {
  if (!windows_faces_absent()) return;
  // A user style marked important outranks the page's own list.
  static constexpr char kFaces[] = ":root { --ui-face: system-ui, sans-serif !important; }";
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kFaces, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view), sheet);
  webkit_user_style_sheet_unref(sheet);
}

}  // namespace quirel::gtk
