/*
 * Draws the top panel's menu buttons for a `Pelmo`. Each entry publishes an app message (Open,
 * Quit), acts on the main view (close tab, About, Settings) or changes UI state directly (sidebar
 * flag, zoom, theme). The buttons are drawn with a transparent background and no border; these
 * styles are pushed at the start and popped in reverse order at the end.
 */
#include "shell/menu_bar.hpp"

#include <optional>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "kit/widgets.hpp"
#include "shell/main.hpp"

namespace trelvan::shell {
namespace {

// The width of the invisible dummy each menu starts with, which keeps every menu at least this
// wide.
constexpr float kMenuMinWidth = 100.0f;

// Any theme other than Dark maps to Light, as in main.cpp.
kit::Theme kit_theme(TrelvanTheme t) {
    return t == TrelvanTheme::Dark ? kit::Theme::Dark : kit::Theme::Light;
}

// An entry that leaves its menu open when clicked, so it can be clicked again.
bool sticky_item(const char* label, const char* shortcut) {
    ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
    const bool clicked = ImGui::MenuItem(label, shortcut);
    ImGui::PopItemFlag();
    return clicked;
}

void theme_menu(kit::Context& ctx, app::AppCtx& app_ctx) {
    if (!kit::begin_menu("Theme")) return;
    ImGui::Dummy(ImVec2(kMenuMinWidth, 0));
    const TrelvanTheme current = app_ctx.config->borrow()->theme;
    std::optional<TrelvanTheme> chosen;
    for (auto [theme, label] : {std::pair{TrelvanTheme::Dark, "Dark"}, std::pair{TrelvanTheme::Light, "Light"}}) {
        const bool selected = theme == current;
        // The chosen entry in the selection blue with light text, also under the pointer.
        if (selected) {
            const ImVec4 selection(0.0f, 71.0f / 255.0f, 128.0f / 255.0f, 1.0f);
            // Three header colours plus the text colour make four pushes; the `PopStyleColor(4)`
            // below must stay in step with them.
            for (ImGuiCol c : {ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive})
                ImGui::PushStyleColor(c, selection);
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
        }
        if (ImGui::Selectable(label, selected)) chosen = theme;
        if (selected) ImGui::PopStyleColor(4);
    }
    // The new theme goes into the shared config and takes effect at once; it reaches storage
    // through `Pelmo::save`.
    if (chosen) {
        // Chosen again while already in force it still sets the preference and closes the menu.
        app_ctx.config->borrow_mut()->theme = *chosen;
        ctx.set_theme(kit_theme(*chosen));
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndMenu();
}

}  // namespace

void show_menu_bar(kit::Context& ctx, Pelmo& pelmo) {
    app::AppCtx& app_ctx = pelmo.app_ctx;
    LogMainView& main_view = *pelmo.log_main_view;
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::AlignTextToFramePadding();
    kit::menu_button(ctx, "File", nullptr, [&] {
        ImGui::Dummy(ImVec2(kMenuMinWidth, 0));
        if (ImGui::MenuItem("Open file", kOpenShortcut)) app_ctx.publish(app::AppMsg::Open{});
        if (ImGui::MenuItem("Close active tab", kCloseTabShortcut)) main_view.close_active_log(app_ctx);
        // Exit stays open when clicked. Quit is acted on when Pelmo polls its subscription on a
        // later frame.
        if (sticky_item("Exit", nullptr)) app_ctx.publish(app::AppMsg::Quit{});
    });
    ImGui::SameLine();
    kit::menu_button(ctx, "View", nullptr, [&] {
        ImGui::Dummy(ImVec2(kMenuMinWidth, 0));
        // The entry is shown only when a kubeconfig exists, matching the panel, which is drawn
        // only then.
        if (pelmo.has_kubeconfig && ImGui::MenuItem("Sidebar", kSidebarShortcut))
            pelmo.show_sidebar = !pelmo.show_sidebar;
        // Zoom entries keep the menu open so they can be clicked several times in a row.
        if (sticky_item("Zoom in", kZoomInShortcut)) ctx.zoom_in();
        if (sticky_item("Zoom out", kZoomOutShortcut)) ctx.zoom_out();
        theme_menu(ctx, app_ctx);
    });
    ImGui::SameLine();
    kit::menu_button(ctx, "Help", nullptr, [&] {
        ImGui::Dummy(ImVec2(kMenuMinWidth, 0));
        if (ImGui::MenuItem("About")) main_view.about_view.open(ctx, app_ctx.kube_svc);
        if (ImGui::MenuItem("Settings")) main_view.settings_view.open(ctx);
    });
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

}  // namespace trelvan::shell
