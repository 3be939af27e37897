/*
 * Loads GTK 3 at run time on the first call, looks up each function the program uses by its symbol
 * name into one static table, and hands out that table only when every lookup succeeded. Later
 * calls return the same pointer, or null, without loading again.
 */
#include "kit/gtk_api.hpp"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

#include "core/base/logging.hpp"

namespace trelvan::kit {

const GtkApi* gtk_api() {
    static GtkApi api;
    static const GtkApi* loaded = nullptr;
    static std::once_flag once;
    // call_once also makes a failed load final: it is not retried, so every later call returns
    // null.
    std::call_once(once, [] {
        auto log = logging::get("trelvan::kit::gtk");
        // RTLD_NOW resolves all of GTK's symbols here rather than at first use.
        void* lib = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) {
            const char* why = dlerror();
            SPDLOG_LOGGER_WARN(log, "GTK could not be loaded: {}", why ? why : "unknown error");
            return;
        }
        bool complete = true;
        // The library stays loaded for the rest of the run: GTK cannot be unloaded once started.
        auto bind = [&](auto& fn, const char* name) {
            // The cast takes its target type from the member itself, so each pointer gets the
            // signature declared in GtkApi.
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            if (!fn) {
                SPDLOG_LOGGER_WARN(log, "GTK lacks {}", name);
                complete = false;
            }
        };
        bind(api.init_check, "gtk_init_check");
        bind(api.events_pending, "gtk_events_pending");
        bind(api.main_iteration, "gtk_main_iteration");
        bind(api.display_get_default, "gdk_display_get_default");
        bind(api.display_sync, "gdk_display_sync");
        bind(api.file_chooser_native_new, "gtk_file_chooser_native_new");
        bind(api.native_dialog_run, "gtk_native_dialog_run");
        bind(api.native_dialog_destroy, "gtk_native_dialog_destroy");
        bind(api.file_chooser_get_filename, "gtk_file_chooser_get_filename");
        bind(api.file_chooser_set_do_overwrite_confirmation, "gtk_file_chooser_set_do_overwrite_confirmation");
        bind(api.file_chooser_add_filter, "gtk_file_chooser_add_filter");
        bind(api.file_filter_new, "gtk_file_filter_new");
        bind(api.file_filter_set_name, "gtk_file_filter_set_name");
        bind(api.file_filter_add_pattern, "gtk_file_filter_add_pattern");
        bind(api.show_uri_on_window, "gtk_show_uri_on_window");
        bind(api.free, "g_free");
        bind(api.object_unref, "g_object_unref");
        bind(api.error_free, "g_error_free");
        // One missing symbol keeps `loaded` null, so callers never get a partly filled table.
        if (complete) loaded = &api;
    });
    return loaded;
}

}  // namespace trelvan::kit
