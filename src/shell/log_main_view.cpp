/*
 * Runs the central area of log tabs. Each frame, default_central_panel draws the tab tree through
 * a TabBehavior, applies the close requests that behaviour collected, draws the About and settings
 * windows, and then drains the subscription, whose open messages add new log panes. Close requests
 * are applied only after the tree has finished drawing, so the tree is never changed while it is
 * being drawn. Every close goes through close_tile, so each removed pane's view gets on_close.
 */
#include "shell/log_main_view.hpp"

#include <imgui.h>

#include "app/util.hpp"
#include "core/base/logging.hpp"
#include "kit/file_dialog.hpp"

namespace trelvan::shell {
namespace {

auto logger() {
    return logging::get("trelvan::log_main_view");
}

using kit::tiles::TileId;

void centred_heading(kit::Context& ctx, const char* text) {
    ImGui::PushFont(ctx.text_style_font(kit::TextStyle::Heading));
    app::util::centred_text(text);
    ImGui::PopFont();
}

}  // namespace

// For example, "api-x1" stays as it is, while "api-7f-q2" has three parts and becomes "api (q2)".
// Every part except the last two is kept, and the last one goes in brackets.
std::string pod_tab_title(const std::vector<PodData>& pods) {
    std::string out;
    for (size_t i = 0; i < pods.size(); ++i) {
        const std::string& name = pods[i].name;
        std::vector<std::string> parts;
        size_t from = 0;
        // The name is split at every '-' and empty parts are kept; for example, "a--b" gives "a",
        // "" and "b".
        for (size_t at; (at = name.find('-', from)) != std::string::npos; from = at + 1)
            parts.push_back(name.substr(from, at - from));
        parts.push_back(name.substr(from));
        std::string text = name;
        if (parts.size() >= 3) {
            text.clear();
            for (size_t p = 0; p + 2 < parts.size(); ++p) text += (p ? "-" : "") + parts[p];
            text += " (" + parts.back() + ")";
        }
        out += (i ? " / " : "") + text;
    }
    return out;
}

std::vector<SavedSearch> default_searches(const app::AppCtx& app_ctx) {
    std::vector<SavedSearch> out;
    // The settings are borrowed only while the matching searches are copied out.
    auto config = app_ctx.config->borrow();
    for (const SavedSearch& s : config->saved_searches)
        if (s.is_default) out.push_back(s);
    return out;
}

LogMainView::LogMainView(app::Subscription sub, FilePicker picker)
    : subscription(std::move(sub)), pick_file(picker ? std::move(picker) : FilePicker(kit::file_dialog::pick_file)) {
    // The tree starts with an empty tab tile as its root, so the first pane has a container to
    // join.
    tree.core.root = tree.insert_tab_tile({});
}

void LogMainView::default_central_panel(kit::Context& ctx, app::AppCtx& app_ctx) {
    std::optional<TileId> close_request;
    bool close_everything = false;
    std::optional<TileId> keep_only;
    if (tree.core.store.empty()) {
        centred_heading(ctx, "No logs loaded");
    } else {
        // The behaviour only records requests while the tree draws; they are read out just below.
        TabBehavior behavior(app_ctx);
        tree.ui(behavior, ctx);
        close_request = behavior.close_tab;
        close_everything = behavior.close_all;
        keep_only = behavior.close_others;
    }
    // The contains check skips a tile that is already gone.
    if (close_request && tree.core.store.contains(*close_request)) close_tile(*close_request, app_ctx);
    // Close all wins over close others when both are asked for in the same frame.
    if (close_everything)
        close_all(app_ctx);
    else if (keep_only && tree.core.store.contains(*keep_only))
        close_others(*keep_only, app_ctx);
    about_view.show(ctx, app_ctx.kube_svc.site());
    settings_view.show(ctx, app_ctx.toasts);
    handle_message(ctx, app_ctx);
}

void LogMainView::handle_message(kit::Context& ctx, app::AppCtx& app_ctx) {
    // Each message queued since the last frame, in order: two files dropped at once open together.
    while (auto msg = subscription.poll()) handle(ctx, app_ctx, *msg);
}

void LogMainView::handle(kit::Context& ctx, app::AppCtx& app_ctx, const app::AppMsg& msg) {
    if (auto* load = msg.get_if<app::AppMsg::LoadSelectedPods>()) {
        auto wrapper = std::make_unique<logview::LogViewWrapper>(app_ctx, LogType::K8s);
        {
            auto view = wrapper->log_view->borrow_mut();
            view->title_text = pod_tab_title(load->data.pods);
            view->pods = load->data;
        }
        std::optional<ProxyConfig> proxy = app_ctx.config->borrow()->proxy_config;
        wrapper->load_k8s_logs(ctx, load->data, default_searches(app_ctx), std::move(proxy), app_ctx);
        add_log_pane(std::move(wrapper));
    } else if (msg.is<app::AppMsg::Open>()) {
        auto wrapper = std::make_unique<logview::LogViewWrapper>(app_ctx, LogType::File);
        const std::vector<SavedSearch> searches = default_searches(app_ctx);
        // If the dialog is cancelled, the new wrapper is dropped and no pane is added.
        if (auto path = pick_file()) {
            wrapper->load_file_logs(ctx, *path, searches, app_ctx);
            add_log_pane(std::move(wrapper));
        }
    } else if (auto* open = msg.get_if<app::AppMsg::OpenFile>()) {
        auto wrapper = std::make_unique<logview::LogViewWrapper>(app_ctx, LogType::File);
        const std::vector<SavedSearch> searches = default_searches(app_ctx);
        SPDLOG_LOGGER_INFO(logger(), "Loading log from path: {}", open->path);
        wrapper->load_file_logs(ctx, open->path, searches, app_ctx);
        add_log_pane(std::move(wrapper));
    }
}

void LogMainView::add_log_pane(std::unique_ptr<app::AppView> view) {
    const TileId pane = tree.insert_pane(LogPane{std::move(view)});
    auto& core = tree.core;
    if (core.root && core.store.contains(*core.root)) {
        kit::tiles::Container* c = core.store.container(*core.root);
        // A root that is not a container gets a warning, and the function returns without
        // attaching the new pane.
        if (!c) {
            SPDLOG_LOGGER_WARN(logger(), "Expected root tile to be a container");
            return;
        }
        c->add_child(pane);
        // In a tab container, the new pane becomes the visible tab and focus moves to that
        // container.
        if (c->kind == kit::tiles::ContainerKind::Tabs) {
            c->active = pane;
            core.focus = *core.root;
        }
        return;
    }
    // With no root, for example after close_all, a new tab tile holding the pane becomes the root.
    core.root = tree.insert_tab_tile({pane});
    core.focus = core.root;
}

void LogMainView::close_tile(TileId tile, app::AppCtx& app_ctx) {
    for (LogPane& pane : tree.remove_recursively(tile)) pane.view->on_close(app_ctx);
}

void LogMainView::close_active_log(app::AppCtx& app_ctx) {
    auto& core = tree.core;
    if (!core.is_root_visible()) return;
    const std::vector<TileId> path = core.active_path();
    if (path.empty()) return;
    // The parent is looked up before the close, because removing the tile drops it from the store.
    const std::optional<TileId> group = core.store.parent_of(path.back());
    close_tile(path.back(), app_ctx);
    if (group && core.store.contains(*group)) {
        if (const auto* c = core.store.container(*group); c && c->active) {
            core.make_active(*c->active);
            return;
        }
    }
    // Otherwise the last remaining id is activated, unless it is the root.
    const std::vector<TileId> left = core.store.ids();
    if (left.empty()) return;
    const TileId pick = left.back();
    if (pick != core.root) core.make_active(pick);
}

void LogMainView::close_all(app::AppCtx& app_ctx) {
    // The ids are taken as a snapshot first. The contains check skips tiles that an earlier call
    // already removed as children of a container.
    for (TileId t : tree.core.store.ids())
        if (tree.core.store.contains(t)) close_tile(t, app_ctx);
    // The root is reset, so the next add_log_pane builds a new root.
    tree.core.root.reset();
}

void LogMainView::close_others(TileId keep, app::AppCtx& app_ctx) {
    // The ids are collected first, because closing panes changes the panes map while it is being
    // read.
    std::vector<TileId> others;
    for (auto& [id, _] : tree.panes)
        if (id != keep) others.push_back(id);
    for (TileId t : others) close_tile(t, app_ctx);
    tree.core.make_active(keep);
}

}  // namespace trelvan::shell
