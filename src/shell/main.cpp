/*
 * Builds and runs the application. `main` sets up the log file, decodes the window icon and hands
 * a creator to `kit::run_native`, which calls `Pelmo::create` once before the first frame.
 * `create` loads the settings, applies fonts and theme, and starts the Kubernetes service, whose
 * answers trigger repaints. It then builds the sidebar views, the main view and the update
 * notifier, in that order. Each frame `update` drains the app-message subscription, handles
 * dropped files and shortcuts, draws the panels, and then settles and shows the toasts. `save`
 * writes the config and passes the storage generation to the held toasts.
 */
#include "shell/main.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <stb_image.h>

#include "app/embedded_assets.hpp"
#include "app/style.hpp"
#include "core/base/logging.hpp"
#include "core/kube/kube_config.hpp"
#include "core/settings/config.hpp"
#include "core/settings/storage.hpp"
#include "kit/input.hpp"
#include "kit/panels.hpp"
#include "shell/log_file.hpp"
#include "shell/menu_bar.hpp"
#include "shell/namespace_list_view.hpp"
#include "shell/pod_list_view.hpp"

namespace trelvan::shell {
namespace {

// Fetches the logger named "trelvan" through the logging module on every call.
auto logger() {
    return logging::get("trelvan");
}

// Decodes each sequence by its lead byte, requires every continuation byte to be 10xxxxxx, and
// rejects overlong forms, surrogates and values above U+10FFFF. Example: "\xC3\xA9" gives len 2
// and cp 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80 and so valid. "\xC0\x80"
// gives cp 0 < 0x80 and is rejected. An empty string is valid.
bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07;
        } else {
            // Stray continuation bytes (10xxxxxx) and the bytes 0xF8 to 0xFF land here.
            return false;
        }
        // A sequence cut off by the end of the string is invalid; this check also keeps the s[i +
        // k] reads inside the string.
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Any stored theme other than Dark maps to the toolkit's Light theme.
kit::Theme theme_of(TrelvanTheme t) {
    return t == TrelvanTheme::Dark ? kit::Theme::Dark : kit::Theme::Light;
}

}  // namespace

// Settings are loaded before fonts and styles so the stored theme is applied from the first frame.
// If the service constructor throws, creation ends with null.
std::unique_ptr<Pelmo> Pelmo::create(kit::CreationContext& cc, std::optional<std::string> first_arg, Site site) {
    std::optional<std::string> settings_problem;
    // `settings_problem` is an out-parameter of `load`. Its message is shown only after `pelmo`
    // exists, because the toasts live in its `app_ctx`.
    AppConfig config = config::load(cc.storage.get(), &settings_problem);
    app::style::setup_fonts(cc.ctx);
    app::style::setup_styles(cc.ctx, theme_of(config.theme));
    auto cell = std::make_shared<app::ConfigCell>(std::move(config));

    std::optional<KubeSvc> kube_svc;
    // `emplace` sits inside the try so that a throwing service constructor is logged and turned
    // into a null result instead of escaping into the window runner.
    try {
        kube_svc.emplace();
    } catch (const std::exception& e) {
        SPDLOG_LOGGER_ERROR(logger(), "Could not create runtime: {}", e.what());
        std::fprintf(stderr, "Could not create runtime\n");
        return nullptr;
    }
    kube_svc->set_site(std::move(site));
    // Answers of the background requests arrive off the UI thread; each wakes the window to show it.
    kube_svc->runtime().set_on_answer([repainter = cc.ctx.repainter()] { repainter.request(); });
    // The context takes ownership of the service and the config cell. Pelmo's own subscription is
    // taken here, before any view subscribes.
    app::AppCtx ctx(std::move(*kube_svc), std::move(cell));
    app::Subscription sub = ctx.subscribe_updates();
    std::unique_ptr<Pelmo> pelmo(new Pelmo(std::move(ctx), std::move(sub)));
    // The user may have lost settings they made: the notice stays until they close it.
    if (settings_problem) pelmo->app_ctx.toasts.warning(*settings_problem).duration(std::nullopt).closable(true);

    // The sidebar lists subscribe before the tab area.
    auto namespace_list = std::make_unique<NamespaceListView>(pelmo->app_ctx);
    auto pod_list = std::make_unique<PodListView>(pelmo->app_ctx);
    // A kubeconfig that exists but cannot be read still gets the sidebar, which says why.
    const auto kube_paths = kube_config::Kubeconfig::default_paths();
    // Only the existence of the default files is checked. When none exists, `load_files` runs just
    // to log its message about why.
    pelmo->has_kubeconfig = kube_config::Kubeconfig::any_exists(kube_paths);
    if (!pelmo->has_kubeconfig)
        SPDLOG_LOGGER_INFO(logger(), "{}", kube_config::Kubeconfig::load_files(kube_paths).message());
    // The main view takes its own subscription, after the two sidebar views have taken theirs.
    pelmo->log_main_view = std::make_unique<LogMainView>(pelmo->app_ctx.subscribe_updates());
    pelmo->log_main_view->settings_view = SettingsView(pelmo->app_ctx.config);
    build_sidebar_tree(pelmo->log_main_view->sidebar_tree, std::move(namespace_list), std::move(pod_list));
    pelmo->update_notifier = std::make_unique<UpdateNotifier>(pelmo->app_ctx.kube_svc, pelmo->app_ctx.config);
    // The file given on the command line goes out as a message, so it is handled on a later poll,
    // after every view exists.
    if (first_arg) pelmo->app_ctx.publish(app::AppMsg::OpenFile{std::move(*first_arg)});
    return pelmo;
}

// Toasts are settled and shown after the panels, so toasts raised while drawing this frame appear
// in the same frame.
void Pelmo::update(kit::Context& ctx, kit::Frame& frame) {
    handle_message_into(ctx);
    handle_dropped_files(ctx);
    handle_shortcuts(ctx);
    if (update_notifier) update_notifier->show(ctx, app_ctx.kube_svc.site());
    draw_panels(ctx);
    // A toast that says a change is stored waits for the write; the write goes now rather than at the cycle's end.
    app_ctx.toasts.settle_held(frame.storage());
    if (app_ctx.toasts.wants_save()) frame.save_now();
    app_ctx.toasts.show(ctx);
}

// Only Quit is acted on; every other message is taken and dropped here. `request_repaint` lets the
// close go through without waiting for input.
void Pelmo::handle_message_into(kit::Context& ctx) {
    // Every message queued since the last frame is taken now: one left behind would wait for the next input.
    while (auto msg = subscription.poll())
        if (msg->is<app::AppMsg::Quit>()) {
            ctx.send_close();
            ctx.request_repaint();
        }
}

// A file without a path, or whose path is not valid UTF-8, is skipped silently.
void Pelmo::handle_dropped_files(kit::Context& ctx) {
    for (const kit::DroppedFile& f : ctx.dropped_files())
        if (f.path && valid_utf8(*f.path)) app_ctx.publish(app::AppMsg::OpenFile{*f.path});
}

// These keys match the shortcut texts in menu_bar.hpp. Ctrl+1 flips `show_sidebar` even without a
// kubeconfig, but then the left panel is not drawn at all.
void Pelmo::handle_shortcuts(kit::Context& ctx) {
    if (ctx.consume_shortcut(kit::kCtrl, kit::key::Num1)) show_sidebar = !show_sidebar;
    if (ctx.consume_shortcut(kit::kCtrl, kit::key::O)) app_ctx.publish(app::AppMsg::Open{});
    if (ctx.consume_shortcut(kit::kCtrl, kit::key::W)) log_main_view->close_active_log(app_ctx);
}

void Pelmo::draw_panels(kit::Context& ctx) {
    kit::Panels& panels = ctx.panels();
    panels.top(ctx, "menu", kit::PanelFrame{std::nullopt, ImVec2(8, 2)}, [&] { show_menu_bar(ctx, *this); });
    // Without any kubeconfig file there is no left panel, and the central panel takes the whole
    // width.
    if (has_kubeconfig) {
        kit::SidePanel nav;
        nav.id = "nav";
        nav.resizable = true;
        nav.default_width = 400.0f;
        nav.min_width = 300.0f;
        nav.max_width = 600.0f;
        nav.frame = kit::PanelFrame{std::nullopt, ImVec2(0, 0)};
        // A new `SidePaneBehavior` is made each frame around `app_ctx`. The tree itself lives in
        // `log_main_view`, so its layout lasts across frames.
        panels.left(ctx, nav, show_sidebar, [&] {
            SidePaneBehavior behavior(app_ctx);
            log_main_view->sidebar_tree.ui(behavior, ctx);
        });
    }
    panels.central(ctx, kit::PanelFrame{std::nullopt, ImVec2(2, 2)},
                   [&] { log_main_view->default_central_panel(ctx, app_ctx); });
}

// Writes the config through a read borrow, then hands the storage generation to `bind_held`,
// linking held toasts to this write for `settle_held` in `update`.
void Pelmo::save(storage::Storage& storage) {
    config::save(*app_ctx.config->borrow(), storage);
    app_ctx.toasts.bind_held(storage.generation());
}

// `STBI_rgb_alpha` forces four channels whatever `channels` reports, so the copy is w × h × 4
// bytes; a 32×32 icon gives 4096. The stb buffer is freed once it is copied.
Result<kit::IconData> decode_icon() {
    const auto png = assets::app_icon_png();
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, STBI_rgb_alpha);
    if (!pixels) return make_error("Failed to load app icon");
    kit::IconData icon{w, h, std::vector<uint8_t>(pixels, pixels + size_t(w) * size_t(h) * 4)};
    stbi_image_free(pixels);
    return icon;
}

std::optional<std::string> first_argument(int argc, char** argv) {
    // A missing or null `argv[1]` means no argument.
    if (argc < 2 || !argv[1]) return std::nullopt;
    std::string arg(argv[1]);
    if (!valid_utf8(arg)) {
        SPDLOG_LOGGER_WARN(logger(), "Ignoring the command-line argument: it is not valid UTF-8");
        return std::nullopt;
    }
    return arg;
}

// `started` is taken first so the window runner gets the earliest start time. If the log file
// cannot be set up, the program goes on and reports only to stderr.
int main(int argc, char** argv, Site site) {
    const auto started = kit::Clock::now();
    const auto data_dir = storage::data_dir();
    if (auto log = log_file::init(data_dir, spdlog::level::info); !log)
        std::fprintf(stderr, "Failed to init logger: %s\n", log.message().c_str());
    logging::load_env_levels();

    auto icon = decode_icon();
    // Without an icon the program stops: the error is logged, printed and flushed, and the exit
    // status is 1.
    if (!icon) {
        SPDLOG_LOGGER_ERROR(logger(), "{}", icon.message());
        std::fprintf(stderr, "%s\n", icon.message().c_str());
        logging::flush_all();
        return 1;
    }

    kit::NativeOptions options;
    options.inner_width = 1600.0f;
    options.inner_height = 800.0f;
    options.icon = std::move(*icon);
    options.centered = true;
    options.started_at = started;

    // The creator captures `arg` and `site` by reference and moves them into `create`, so it
    // relies on being run only once.
    std::optional<std::string> arg = first_argument(argc, argv);
    Status run = kit::run_native(
        kAppName, std::move(options),
        [&](kit::CreationContext& cc) -> std::unique_ptr<kit::App> { return Pelmo::create(cc, std::move(arg), std::move(site));
        });
    // A run failure is logged and printed; the exit status then becomes 1.
    if (!run) {
        SPDLOG_LOGGER_ERROR(logger(), "Failed to run: {}", run.message());
        std::fprintf(stderr, "Failed to run: %s\n", run.message().c_str());
    }
    // Records still in the log buffer would be lost otherwise.
    logging::flush_all();
    return run ? 0 : 1;
}

}  // namespace trelvan::shell
