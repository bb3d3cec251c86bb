// quirel_mark_png SVG PNG SIZE: draws the product mark for the setup's
// picture of Quirel, centred on a square of SIZE pixels.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: quirel_mark_png SVG PNG SIZE\n";
    return 1;
  }
  const int size = std::stoi(argv[3]);
  GError* error = nullptr;
  GdkPixbuf* mark = gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, TRUE, &error);
  if (!mark) {
    std::cerr << "quirel_mark_png: " << (error ? error->message : "cannot read the mark") << "\n";
    return 1;
  }
  GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  gdk_pixbuf_fill(square, 0);
  int w = gdk_pixbuf_get_width(mark), h = gdk_pixbuf_get_height(mark);
  gdk_pixbuf_copy_area(mark, 0, 0, w, h, square, (size - w) / 2, (size - h) / 2);
  bool saved = gdk_pixbuf_save(square, argv[2], "png", &error, nullptr);
  if (!saved) std::cerr << "quirel_mark_png: " << (error ? error->message : "cannot write") << "\n";
  g_object_unref(mark);
  g_object_unref(square);
  return saved ? 0 : 1;
}
