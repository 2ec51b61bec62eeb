/* A weston module for the window tests: what the compositor knows of the clients' windows, and
 * closing them as the compositor does when a user clicks a window's close button.
 *
 *   weston --modules=/path/to/weston_control.so   (socket path in $ROVAROV_WESTON_CONTROL)
 *
 * One command per connection on that Unix socket, answered, then the connection is closed:
 *   list          one line per top-level window: "<id> <mapped 0|1> <width> <height> <title>"
 *                 (the window geometry: the client's own title bar in, its shadows out)
 *   close <id>    sends the window xdg_toplevel.close; answers "1", or "0" without such window
 *   resize <id> <width> <height>
 *                 asks the window to take that size, as a shell does; answers "1" or "0"
 *   capture <id>  the window's pixels within its geometry:
 *                 "<width> <height>\n" and then width * height * 4 bytes, R G B A
 * A Wayland client cannot see or close another client's window, so this lives in the compositor.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <wayland-server-core.h>

struct tracked {
    unsigned long id;
    struct weston_surface* surface;
    struct wl_listener destroyed;
    struct wl_list link;
};

struct control {
    struct weston_compositor* compositor;
    struct wl_listener surface_created;
    struct wl_list surfaces; /* struct tracked: every live surface, mapped or not */
    unsigned long last_id;
    int fd;
};

static void on_surface_destroyed(struct wl_listener* listener, void* data) {
    (void)data;
    struct tracked* entry = wl_container_of(listener, entry, destroyed);
    wl_list_remove(&entry->link);
    wl_list_remove(&entry->destroyed.link);
    free(entry);
}

static void on_surface_created(struct wl_listener* listener, void* data) {
    struct control* control = wl_container_of(listener, control, surface_created);
    struct tracked* entry = calloc(1, sizeof *entry);
    if (!entry) return;
    entry->id = ++control->last_id;
    entry->surface = data;
    entry->destroyed.notify = on_surface_destroyed;
    wl_signal_add(&entry->surface->destroy_signal, &entry->destroyed);
    wl_list_insert(control->surfaces.prev, &entry->link);
}

static int write_all(int fd, const void* data, size_t size) {
    const char* at = data;
    while (size > 0) {
        ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        at += n;
        size -= (size_t)n;
    }
    return 0;
}

static void reply(int fd, const char* text) { write_all(fd, text, strlen(text)); }

static void capture(int fd, struct weston_desktop_surface* window) {
    struct weston_geometry g = weston_desktop_surface_get_geometry(window);
    size_t size = (size_t)g.width * (size_t)g.height * 4;
    void* pixels = size ? malloc(size) : NULL;
    if (!pixels || weston_surface_copy_content(weston_desktop_surface_get_surface(window), pixels, size, g.x, g.y,
                                               g.width, g.height) < 0) {
        reply(fd, "error no pixels\n");
    } else {
        char header[64];
        snprintf(header, sizeof header, "%d %d\n", g.width, g.height);
        if (write_all(fd, header, strlen(header)) == 0) write_all(fd, pixels, size);
    }
    free(pixels);
}

static void run_command(struct control* control, int fd, char* line) {
    line[strcspn(line, "\r\n")] = '\0';
    char verb[16] = "";
    unsigned long id = 0;
    int width = 0, height = 0;
    sscanf(line, "%15s %lu %d %d", verb, &id, &width, &height);
    struct tracked* entry;
    wl_list_for_each(entry, &control->surfaces, link) {
        if (!weston_surface_is_desktop_surface(entry->surface)) continue;
        struct weston_desktop_surface* window = weston_surface_get_desktop_surface(entry->surface);
        if (strcmp(verb, "list") == 0) {
            struct weston_geometry g = weston_desktop_surface_get_geometry(window);
            const char* title = weston_desktop_surface_get_title(window);
            char text[1024];
            snprintf(text, sizeof text, "%lu %d %d %d %s\n", entry->id,
                     weston_surface_is_mapped(entry->surface) ? 1 : 0, g.width, g.height, title ? title : "");
            reply(fd, text);
        } else if (entry->id == id && strcmp(verb, "close") == 0) {
            weston_desktop_surface_close(window);
            /* The event must reach the client now, not with the next thing the compositor sends. */
            wl_display_flush_clients(control->compositor->wl_display);
            reply(fd, "1\n");
            return;
        } else if (entry->id == id && strcmp(verb, "resize") == 0) {
            /* As a shell asks a window to take a size; the client keeps to its own limits. */
            weston_desktop_surface_set_size(window, width, height);
            wl_display_flush_clients(control->compositor->wl_display);
            reply(fd, "1\n");
            return;
        } else if (entry->id == id && strcmp(verb, "capture") == 0) {
            capture(fd, window);
            return;
        }
    }
    if (strcmp(verb, "close") == 0 || strcmp(verb, "resize") == 0) reply(fd, "0\n");
    if (strcmp(verb, "capture") == 0) reply(fd, "error no such window\n");
}

static int on_connection(int fd, uint32_t mask, void* data) {
    (void)mask;
    struct control* control = data;
    int client = accept(fd, NULL, NULL);
    if (client < 0) return 0;
    /* The tests send one short line at once; a bound keeps a silent client from stalling us. */
    struct timeval bound = {.tv_sec = 5};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    char line[512];
    size_t used = 0;
    while (used < sizeof line - 1 && !memchr(line, '\n', used)) {
        ssize_t n = read(client, line + used, sizeof line - 1 - used);
        if (n <= 0) break;
        used += (size_t)n;
    }
    line[used] = '\0';
    run_command(control, client, line);
    close(client);
    return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
    (void)argc;
    (void)argv;
    const char* path = getenv("ROVAROV_WESTON_CONTROL");
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    if (!path || strlen(path) >= sizeof address.sun_path) {
        weston_log("weston_control: ROVAROV_WESTON_CONTROL must name a socket path\n");
        return -1;
    }
    strcpy(address.sun_path, path);

    struct control* control = calloc(1, sizeof *control);
    if (!control) return -1;
    control->compositor = compositor;
    wl_list_init(&control->surfaces);
    control->surface_created.notify = on_surface_created;
    wl_signal_add(&compositor->create_surface_signal, &control->surface_created);

    /* Bound under a temporary name and renamed, so the socket appears only once it listens. */
    char pending[sizeof address.sun_path + 8];
    snprintf(pending, sizeof pending, "%s.new", path);
    struct sockaddr_un bind_address = {.sun_family = AF_UNIX};
    if (strlen(pending) >= sizeof bind_address.sun_path) return -1;
    strcpy(bind_address.sun_path, pending);
    unlink(pending);
    control->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (control->fd < 0 || bind(control->fd, (struct sockaddr*)&bind_address, sizeof bind_address) < 0 ||
        listen(control->fd, 8) < 0 || rename(pending, path) < 0) {
        weston_log("weston_control: cannot listen on %s: %s\n", path, strerror(errno));
        return -1;
    }
    wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), control->fd, WL_EVENT_READABLE,
                         on_connection, control);
    return 0;
}
