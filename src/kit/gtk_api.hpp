#pragma once

#include <gtk/gtk.h>

namespace trelvan::kit {

// The GTK functions the program calls. GTK is loaded when first asked for: linked, its libraries (about fifty)
// would be loaded and relocated at every start, while only the file dialogs and the fallback URL launcher need it.
struct GtkApi {
    decltype(&gtk_init_check) init_check;
    decltype(&gtk_events_pending) events_pending;
    decltype(&gtk_main_iteration) main_iteration;
    decltype(&gdk_display_get_default) display_get_default;
    decltype(&gdk_display_sync) display_sync;
    decltype(&gtk_file_chooser_native_new) file_chooser_native_new;
    decltype(&gtk_native_dialog_run) native_dialog_run;
    decltype(&gtk_native_dialog_destroy) native_dialog_destroy;
    decltype(&gtk_file_chooser_get_filename) file_chooser_get_filename;
    decltype(&gtk_file_chooser_set_do_overwrite_confirmation) file_chooser_set_do_overwrite_confirmation;
    decltype(&gtk_file_chooser_add_filter) file_chooser_add_filter;
    decltype(&gtk_file_filter_new) file_filter_new;
    decltype(&gtk_file_filter_set_name) file_filter_set_name;
    decltype(&gtk_file_filter_add_pattern) file_filter_add_pattern;
    decltype(&gtk_show_uri_on_window) show_uri_on_window;
    decltype(&g_free) free;
    decltype(&g_object_unref) object_unref;
    decltype(&g_error_free) error_free;
};

// GTK's functions once its library is loaded (the first call loads it), or null when it cannot be.
const GtkApi* gtk_api();

}  // namespace trelvan::kit
