// Carries the program's resources so they can be checked without the program itself. Run under
// Wine it also loads icon group 32512 the way the program's default-icon loader does, for several
// sizes, and checks that Windows decodes the PNG entries with their alpha channel.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static int check_size(int size) {
    HICON icon =
        (HICON)LoadImageW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(32512), IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
    if (!icon) {
        printf("icon %d: LoadImageW failed (%lu)\n", size, GetLastError());
        return 1;
    }
    int failures = 0;
    ICONINFO info;
    if (!GetIconInfo(icon, &info) || !info.hbmColor) {
        printf("icon %d: no colour bitmap\n", size);
        DestroyIcon(icon);
        return 1;
    }
    BITMAP bitmap;
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    BITMAPINFOHEADER header = {sizeof header, bitmap.bmWidth, -bitmap.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    unsigned char *pixels = calloc((size_t)bitmap.bmWidth * bitmap.bmHeight, 4);
    HDC dc = GetDC(NULL);
    int rows = GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, pixels, (BITMAPINFO *)&header, DIB_RGB_COLORS);
    ReleaseDC(NULL, dc);
    // The artwork is a rounded square: transparent corners, opaque middle.
    unsigned corner = pixels[3];
    unsigned centre = pixels[((size_t)bitmap.bmHeight / 2 * bitmap.bmWidth + bitmap.bmWidth / 2) * 4 + 3];
    printf("icon %d: %ldx%ld, %d rows, corner alpha %u, centre alpha %u\n", size, bitmap.bmWidth, bitmap.bmHeight, rows,
           corner, centre);
    if (bitmap.bmWidth != size || bitmap.bmHeight != size || rows != size || corner != 0 || centre != 255) failures = 1;
    free(pixels);
    DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    return failures;
}

int main(void) {
    static const int sizes[] = {16, 24, 32, 48, 64, 256};
    int failures = 0;
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) failures += check_size(sizes[i]);
    return failures ? 1 : 0;
}
