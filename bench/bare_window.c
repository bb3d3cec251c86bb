/* The floor of the start-up benchmark: a bare GTK 3 + WebKitGTK window the
 * size of the writer's, showing one paragraph, and nothing else. It can be
 * driven by WebKitWebDriver (--automation) the same way as the writer. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* Puts one web view in a top-level window, loads a fixed page from memory and runs the GTK loop
   until the window is destroyed. With --automation, a starting session is given a name and version
   and then the handler that hands out this shared view, which main sets before the loop runs. */
static WebKitWebView *view;

static WebKitWebView *give_view(WebKitAutomationSession *session, gpointer data) {
  (void)session;
  (void)data;
  /* No new view is made: a driver asking for one gets the view already in the window. */
  return view;
}

static void automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-window");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  /* The session holds its own reference, so the one made here is dropped. */
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(give_view), NULL);
}

static const char kPage[] =
    "<!doctype html><html><head><meta charset=utf-8><style>"
    "body{margin:0;background:#fbfaf7;color:#222}"
    "p{max-width:640px;margin:120px auto;font:18px/1.6 serif}"
    "</style></head><body><p>The tide came in over the stones, and nobody on the quay looked up. "
    "She waited by the lanterns until the boats were home and the water had gone quiet.</p></body></html>";

int main(int argc, char **argv) {
  gboolean automation = FALSE;
  /* Scanned before gtk_init, which may remove arguments it recognises from argv. */
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--automation") == 0) automation = TRUE;
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_get_default();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), NULL);
  }
  /* Both properties are construct-only, so they must be given here and cannot be set later. */
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                      automation, NULL));
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  /* Closing the window ends gtk_main, letting the process exit with 0. */
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
