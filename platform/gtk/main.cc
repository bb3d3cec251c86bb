// quirel: the writer program.
#include "gtk/gtk_host.h"

int main(int argc, char** argv) {
  quirel::gtk::GtkHost host;
  return quirel::run(host, argc, argv);
}
