#include "kit/file_dialog.hpp"

#include <gtk/gtk.h>

#include "core/base/logging.hpp"
#include "kit/native.hpp"

namespace trelvan::kit::file_dialog {
namespace {

// Lets GTK finish closing the dialog before the frame loop takes over again.
void drain_events() {
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

std::optional<std::filesystem::path> pick_file() {
    if (!ensure_gtk()) return std::nullopt;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    std::optional<std::filesystem::path> out;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            out = std::filesystem::path(name);
            g_free(name);
        }
    }
    g_object_unref(dialog);
    drain_events();
    logging::get("trelvan::kit::file_dialog")->debug("File dialog closed: {}", out ? out->string() : "cancelled");
    return out;
}

}  // namespace trelvan::kit::file_dialog
