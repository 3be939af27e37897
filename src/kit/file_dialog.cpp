#include "kit/file_dialog.hpp"

#include <string>

#include "core/base/logging.hpp"
#include "kit/gtk_api.hpp"
#include "kit/native.hpp"

namespace trelvan::kit::file_dialog {
namespace {

// Lets GTK finish closing the dialog before the frame loop takes over again. The requests that take the dialog
// off the screen sit in the display connection's buffer until sent: without this round trip they wait for the next
// event of the connection, and the dead dialog stays on screen holding the keyboard. The round trip's own replies
// are handled after it.
void drain_events(const GtkApi& gtk) {
    while (gtk.events_pending()) gtk.main_iteration();
    if (GdkDisplay* display = gtk.display_get_default()) gtk.display_sync(display);
    while (gtk.events_pending()) gtk.main_iteration();
}

// Runs the dialog to its end and takes it down; the chosen file, if any.
// The type-checking casts of GTK's headers would call into GTK's type system by name; a chooser is the dialog and
// the file chooser it implements, so plain casts do.
GtkNativeDialog* as_dialog(GtkFileChooserNative* dialog) {
    return reinterpret_cast<GtkNativeDialog*>(dialog);
}
GtkFileChooser* as_chooser(GtkFileChooserNative* dialog) {
    return reinterpret_cast<GtkFileChooser*>(dialog);
}

std::optional<std::filesystem::path> run(const GtkApi& gtk, GtkFileChooserNative* dialog) {
    std::optional<std::filesystem::path> out;
    if (gtk.native_dialog_run(as_dialog(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk.file_chooser_get_filename(as_chooser(dialog))) {
            out = std::filesystem::path(name);
            gtk.free(name);
        }
    }
    gtk.native_dialog_destroy(as_dialog(dialog));
    gtk.object_unref(dialog);
    drain_events(gtk);
    SPDLOG_LOGGER_DEBUG(logging::get("trelvan::kit::file_dialog"), "File dialog closed: {}",
                        out ? out->string() : "cancelled");
    return out;
}

}  // namespace

std::optional<std::filesystem::path> pick_file() {
    if (!ensure_gtk()) return std::nullopt;
    const GtkApi& gtk = *gtk_api();
    return run(gtk, gtk.file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
}

std::optional<std::filesystem::path> save_file(const char* filter_name, const char* extension) {
    if (!ensure_gtk()) return std::nullopt;
    const GtkApi& gtk = *gtk_api();
    GtkFileChooserNative* dialog =
        gtk.file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk.file_chooser_set_do_overwrite_confirmation(as_chooser(dialog), TRUE);
    GtkFileFilter* filter = gtk.file_filter_new();
    gtk.file_filter_set_name(filter, filter_name);
    const std::string pattern = std::string("*.") + extension;
    gtk.file_filter_add_pattern(filter, pattern.c_str());
    // The chooser takes over the filter's floating reference.
    gtk.file_chooser_add_filter(as_chooser(dialog), filter);
    return run(gtk, dialog);
}

}  // namespace trelvan::kit::file_dialog
