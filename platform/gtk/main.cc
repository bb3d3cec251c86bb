// quirel: the writer program.
#include "gtk/gtk_host.h"
#include "gtk/raster.h"

// The raster choice is made before the host is constructed, while the environment may still
// change.
int main(int argc, char** argv) {
  quirel::gtk::prefer_cpu_raster_without_gpu();
  quirel::gtk::GtkHost host;
  return quirel::run(host, argc, argv);
}
