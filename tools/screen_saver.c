/* screen_saver: a stand-in for the desktop's idle inhibition service on the session bus
 * ($DBUS_SESSION_BUS_ADDRESS), for the window tests. As freedesktop.org's idle inhibition has it: the name
 * org.freedesktop.ScreenSaver, the object /org/freedesktop/ScreenSaver (only that one, not KDE's
 * old /ScreenSaver), Inhibit(s application_name, s reason_for_inhibit) -> u cookie and
 * UnInhibit(u cookie); an inhibition ends with UnInhibit or when its caller leaves the bus.
 * Stricter than that text: an empty name or reason, and an UnInhibit of a cookie that is not
 * the caller's, are errors.
 *
 * Prints one line per event on standard output, flushed:
 *   ready                                  the name is owned
 *   inhibit COOKIE SENDER PID APPLICATION  (the caller's pid from the bus)
 *   uninhibit COOKIE SENDER
 *   gone COOKIE SENDER                     the caller left the bus holding it
 *   refused METHOD SENDER                  an error answered
 * and ends when its standard input closes. */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

static const char interface_xml[] =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
    "</interface></node>";

typedef struct {
    guint32 cookie;
    char* sender;
    guint watch;
} Inhibition;

static GList* held;
static guint32 next_cookie = 1;
static GDBusConnection* bus;

static void say(const char* format, ...) G_GNUC_PRINTF(1, 2);
static void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

static void drop(Inhibition* inhibition) {
    held = g_list_remove(held, inhibition);
    g_bus_unwatch_name(inhibition->watch);
    g_free(inhibition->sender);
    g_free(inhibition);
}

static void on_vanished(GDBusConnection* connection, const char* name, gpointer data) {
    (void)connection;
    (void)name;
    Inhibition* inhibition = data;
    say("gone %u %s", inhibition->cookie, inhibition->sender);
    drop(inhibition);
}

static guint32 caller_pid(const char* sender) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, NULL, NULL);
    guint32 pid = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
    }
    return pid;
}

static void refuse(GDBusMethodInvocation* invocation, const char* method, const char* sender) {
    say("refused %s %s", method, sender);
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs", method);
}

static void on_call(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                    const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    (void)connection;
    (void)path;
    (void)interface;
    (void)data;
    if (strcmp(method, "Inhibit") == 0) {
        const char *application, *reason;
        g_variant_get(parameters, "(&s&s)", &application, &reason);
        if (!*application || !*reason) {
            refuse(invocation, method, sender);
            return;
        }
        Inhibition* inhibition = g_new0(Inhibition, 1);
        inhibition->cookie = next_cookie++;
        inhibition->sender = g_strdup(sender);
        held = g_list_prepend(held, inhibition);
        inhibition->watch = g_bus_watch_name_on_connection(bus, sender, G_BUS_NAME_WATCHER_FLAGS_NONE, NULL,
                                                           on_vanished, inhibition, NULL);
        say("inhibit %u %s %u %s", inhibition->cookie, sender, caller_pid(sender), application);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", inhibition->cookie));
        return;
    }
    guint32 cookie = 0;
    g_variant_get(parameters, "(u)", &cookie);
    for (GList* item = held; item; item = item->next) {
        Inhibition* inhibition = item->data;
        if (inhibition->cookie == cookie && strcmp(inhibition->sender, sender) == 0) {
            say("uninhibit %u %s", cookie, sender);
            drop(inhibition);
            g_dbus_method_invocation_return_value(invocation, NULL);
            return;
        }
    }
    refuse(invocation, method, sender);
}

static gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer loop) {
    (void)channel;
    (void)condition;
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

static void on_name(GDBusConnection* connection, const char* name, gpointer data) {
    (void)connection;
    (void)name;
    (void)data;
    say("ready");
}

static void on_name_lost(GDBusConnection* connection, const char* name, gpointer loop) {
    (void)connection;
    fprintf(stderr, "screen_saver: cannot own %s\n", name);
    g_main_loop_quit(loop);
}

int main(void) {
    GError* error = NULL;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (!bus) {
        fprintf(stderr, "screen_saver: %s\n", error->message);
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, NULL);
    static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
    if (!g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver", node->interfaces[0], &vtable, NULL,
                                           NULL, &error)) {
        fprintf(stderr, "screen_saver: %s\n", error->message);
        return 1;
    }
    g_bus_own_name_on_connection(bus, "org.freedesktop.ScreenSaver", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name,
                                 on_name_lost, loop, NULL);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, loop);
    g_main_loop_run(loop);
    return 0;
}
