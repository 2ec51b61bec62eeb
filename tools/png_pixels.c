// Build tool: a PNG as the window icon's pixels, for embedding into the executable.
//   png_pixels <in.png> <out>
// out: width and height as 32-bit little-endian numbers, then width * height * 4 bytes of
// R G B A (not premultiplied), rows top to bottom.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>

static void put32(FILE* out, unsigned value) {
    for (int i = 0; i < 4; ++i) fputc((int)((value >> (8 * i)) & 0xFF), out);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <in.png> <out>\n", argv[0]);
        return 2;
    }
    GError* error = NULL;
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(argv[1], &error);
    if (!loaded) {
        fprintf(stderr, "%s: %s\n", argv[1], error->message);
        return 1;
    }
    GdkPixbuf* image = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const guchar* pixels = gdk_pixbuf_read_pixels(image);
    FILE* out = fopen(argv[2], "wb");
    if (!out) {
        perror(argv[2]);
        return 1;
    }
    put32(out, (unsigned)width);
    put32(out, (unsigned)height);
    for (int row = 0; row < height; ++row) fwrite(pixels + (size_t)row * stride, 4, (size_t)width, out);
    if (fclose(out) != 0) {
        perror(argv[2]);
        return 1;
    }
    g_object_unref(image);
    g_object_unref(loaded);
    return 0;
}
