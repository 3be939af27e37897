#include "kit/file_dialog.hpp"

#include <string>

#include <gtk/gtk.h>

#include "core/base/logging.hpp"
#include "kit/native.hpp"

namespace trelvan::kit::file_dialog {
namespace {

// Lets GTK finish closing the dialog before the frame loop takes over again. The requests that take the dialog
// off the screen sit in the display connection's buffer until sent: without this round trip they wait for the next
// event of the connection, and the dead dialog stays on screen holding the keyboard. The round trip's own replies
// are handled after it.
void drain_events() {
    while (gtk_events_pending()) gtk_main_iteration();
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    while (gtk_events_pending()) gtk_main_iteration();
}

// Runs the dialog to its end and takes it down; the chosen file, if any.
std::optional<std::filesystem::path> run(GtkFileChooserNative* dialog) {
    std::optional<std::filesystem::path> out;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            out = std::filesystem::path(name);
            g_free(name);
        }
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    g_object_unref(dialog);
    drain_events();
    SPDLOG_LOGGER_DEBUG(logging::get("trelvan::kit::file_dialog"), "File dialog closed: {}",
                        out ? out->string() : "cancelled");
    return out;
}

}  // namespace

std::optional<std::filesystem::path> pick_file() {
    if (!ensure_gtk()) return std::nullopt;
    return run(gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
}

std::optional<std::filesystem::path> save_file(const char* filter_name, const char* extension) {
    if (!ensure_gtk()) return std::nullopt;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filter_name);
    const std::string pattern = std::string("*.") + extension;
    gtk_file_filter_add_pattern(filter, pattern.c_str());
    // The chooser takes over the filter's floating reference.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    return run(dialog);
}

}  // namespace trelvan::kit::file_dialog
