/* screen_probe: starts a program and watches its window through the X server, the way a person
 * looking at the screen would see it.
 *
 *   screen_probe [--wait mapped|splash|interface] [--timeout S] [--interval-us N] -- program [args...]
 *
 * Prints "key value" lines as things happen, times as FILETIME (100 ns since 1601, the clock of
 * the host's startup.log): pid, exec, created, mapped, window, splash, blank, interface, and at the
 * end "blank_frames N": looks after the splash was first seen that showed an empty window (one
 * colour over the whole centre, no word mark) before the interface came. Exits 0 once
 * what it waits for is on the screen and leaves the program running; 1 on timeout, 3 when the
 * program ended first. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static const unsigned char background[3] = {0x14, 0x12, 0x0F};
static const unsigned char accent[3] = {0x45, 0xA8, 0x62};
static const unsigned char black[3] = {0, 0, 0};

static long long filetime_now(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (long long)t.tv_sec * 10000000LL + t.tv_nsec / 100 + 116444736000000000LL;
}

static double seconds_now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A window may vanish between two requests; that is an answer, not a reason to stop. */
static int x_errors;
static int count_error(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    ++x_errors;
    return 0;
}

static int near(unsigned long pixel, const XImage* image, const unsigned char colour[3], int tolerance) {
    /* 24-bit TrueColor under Xvfb: 8 bits per channel in the masks' positions. */
    const int r = (int)((pixel & image->red_mask) >> 16), g = (int)((pixel & image->green_mask) >> 8),
              b = (int)(pixel & image->blue_mask);
    return abs(r - colour[0]) <= tolerance && abs(g - colour[1]) <= tolerance && abs(b - colour[2]) <= tolerance;
}

struct Counts {
    long total, background, accent, same, black; /* same: as the area's first pixel */
};

static int count_area(Display* d, Window w, int x, int y, int width, int height, struct Counts* counts) {
    const int before = x_errors;
    XImage* image = XGetImage(d, w, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    XSync(d, False);
    if (!image || x_errors != before) {
        if (image) XDestroyImage(image);
        return 0;
    }
    unsigned char first[3] = {0, 0, 0};
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            unsigned long pixel;
            if (image->bits_per_pixel == 32)
                pixel = ((const uint32_t*)(const void*)(image->data + row * image->bytes_per_line))[column];
            else
                pixel = XGetPixel(image, column, row);
            if (row == 0 && column == 0) {
                first[0] = (unsigned char)((pixel & image->red_mask) >> 16);
                first[1] = (unsigned char)((pixel & image->green_mask) >> 8);
                first[2] = (unsigned char)(pixel & image->blue_mask);
            }
            ++counts->total;
            counts->background += near(pixel, image, background, 12);
            counts->accent += near(pixel, image, accent, 12);
            counts->same += near(pixel, image, first, 4);
            counts->black += near(pixel, image, black, 4);
        }
    XDestroyImage(image);
    return 1;
}

/* The splash page: the dark background around the word mark with its green dot and bar. */
/* 1 splash, 2 an empty window (the centre one colour, white, grey or the background), 0 else. */
static int centre_shows(Display* d, Window w, int width, int height) {
    const int rw = width < 480 ? width : 480, rh = height < 200 ? height : 200;
    struct Counts c = {0, 0, 0, 0, 0};
    if (!count_area(d, w, (width - rw) / 2, (height - rh) / 2, rw, rh, &c) || c.total == 0) return 0;
    if (c.background * 100 >= c.total * 80 && c.accent >= 30) return 1;
    return c.same * 100 >= c.total * 99 ? 2 : 0;
}

/* The TV interface: the same background, but far more drawn on it than the word mark. Eight
 * full-width rows stand in for the whole window. The interface has no black; a window that
 * maps has black (the display's root, -br) wherever it has not drawn yet, and a look while it
 * draws its background, some rows done and some not, would otherwise pass. */
static int shows_interface(Display* d, Window w, int width, int height) {
    struct Counts c = {0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        if (!count_area(d, w, 0, (2 * i + 1) * height / 16, width, 1, &c)) return 0;
    return c.total > 0 && c.background * 100 > c.total * 20 && c.background * 100 < c.total * 85 &&
           c.black * 100 < c.total;
}

static long window_pid(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long items, left;
    unsigned char* data = NULL;
    long pid = -1;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &left, &data) == Success &&
        data && items == 1 && format == 32)
        pid = *(long*)(void*)data;
    if (data) XFree(data);
    return pid;
}

int main(int argc, char** argv) {
    const char* wait_for = "splash";
    double timeout = 60;
    long interval_us = 2000; /* a grab every 2 ms: fine enough, and leaves the CPUs to the program */
    int first = 1;
    for (; first < argc; ++first) {
        if (!strcmp(argv[first], "--")) {
            ++first;
            break;
        }
        if (first + 1 >= argc) break;
        if (!strcmp(argv[first], "--wait"))
            wait_for = argv[++first];
        else if (!strcmp(argv[first], "--timeout"))
            timeout = atof(argv[++first]);
        else if (!strcmp(argv[first], "--interval-us"))
            interval_us = atol(argv[++first]);
        else
            break;
    }
    const int want_interface = !strcmp(wait_for, "interface"), want_mapped = !strcmp(wait_for, "mapped");
    if (first >= argc || (!want_interface && !want_mapped && strcmp(wait_for, "splash"))) {
        fprintf(
            stderr,
            "usage: screen_probe [--wait mapped|splash|interface] [--timeout S] [--interval-us N] -- program [args...]\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);

    /* The X server may be between two clients' sessions for a moment. */
    Display* d = NULL;
    for (int attempt = 0; attempt < 50 && !(d = XOpenDisplay(NULL)); ++attempt) usleep(100000);
    if (!d) {
        fprintf(stderr, "screen_probe: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(count_error);
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    pid_t pid;
    const long long exec_time = filetime_now();
    if ((errno = posix_spawn(&pid, argv[first], NULL, NULL, argv + first, environ)) != 0) {
        perror("screen_probe: posix_spawn");
        return 2;
    }
    printf("pid %d\nexec %lld\n", (int)pid, exec_time);

    const double deadline = seconds_now() + timeout;
    Window window = 0;
    int width = 0, height = 0, mapped = 0, splash_seen = 0, blank_frames = 0;
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == CreateNotify && !window && !e.xcreatewindow.override_redirect &&
                e.xcreatewindow.width >= 900) {
                /* The top-level window; the program's helper windows are tiny or override-redirect. */
                window = e.xcreatewindow.window;
                width = e.xcreatewindow.width;
                height = e.xcreatewindow.height;
                printf("created %lld\n", filetime_now());
            } else if (e.type == ConfigureNotify && e.xconfigure.window == window) {
                width = e.xconfigure.width;
                height = e.xconfigure.height;
            } else if (e.type == MapNotify && e.xmap.window == window && !mapped) {
                mapped = 1;
                printf("mapped %lld\nwindow 0x%lx\n", filetime_now(), (unsigned long)window);
                const long owner = window_pid(d, window);
                if (owner >= 0 && owner != pid) printf("note window belongs to pid %ld\n", owner);
                if (want_mapped) return 0;
            } else if (e.type == DestroyNotify && e.xdestroywindow.window == window) {
                window = 0;
                mapped = 0;
            }
        }

        if (mapped) {
            const int centre = centre_shows(d, window, width, height);
            if (!splash_seen && centre == 1) {
                splash_seen = 1;
                printf("splash %lld\n", filetime_now());
                if (!want_interface) return 0;
            }
            if (want_interface && shows_interface(d, window, width, height)) {
                printf("interface %lld\nblank_frames %d\n", filetime_now(), blank_frames);
                return 0;
            }
            if (splash_seen && centre == 2 && blank_frames++ == 0) printf("blank %lld\n", filetime_now());
            if (interval_us > 0) usleep((useconds_t)interval_us);
        } else {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(ConnectionNumber(d), &fds);
            struct timeval pause = {0, 5000};
            select(ConnectionNumber(d) + 1, &fds, NULL, NULL, &pause);
        }

        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            printf("exited %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            return 3;
        }
        if (seconds_now() > deadline) {
            printf("timeout %lld\n", filetime_now());
            return 1;
        }
    }
}
