/*
 * Runs the sidebar's upper view: context picker, namespace filter and namespace check boxes. The
 * kubeconfig's contexts are read on the first `show`, and the first context comes from the
 * settings or else the first name. Choosing a context publishes KubeContextSelected, and this
 * view's own subscription answers it by starting a namespace load. Loads are promises peeked each
 * frame. When a check box changes, the "All" rule is applied, the ticked entries go to
 * `app_ctx.selected_namespaces`, and NamespacesSelected is published for the pod list.
 */
#include "shell/namespace_list_view.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/util.hpp"
#include "core/base/logging.hpp"
#include "core/base/utf8.hpp"
#include "core/kube/kube_config.hpp"
#include "kit/style.hpp"
#include "shell/cluster_selector.hpp"

namespace trelvan::shell {
namespace {

// A private-use code point of the icon font, drawn through `app::util::icon`.
constexpr char32_t kRefreshGlyph = 0xE094;

auto logger() {
    return logging::get("trelvan::namespace_list_view");
}

// On a load failure, `problems` becomes that single message and the result is ContextsFailed. On
// success, partial problems are logged and copied, and the context names are still returned.
Contexts read_contexts(std::vector<std::string>& problems) {
    auto config = kube_config::Kubeconfig::load();
    if (!config) {
        SPDLOG_LOGGER_WARN(logger(), "Failed to read the kubeconfig: {}", config.message());
        problems = {config.message()};
        return ContextsFailed{"Error: " + config.message()};
    }
    for (const auto& problem : config->problems) SPDLOG_LOGGER_WARN(logger(), "Kubeconfig: {}", problem);
    problems = config->problems;
    return config->context_names();
}

}  // namespace

// Both sides are lower-cased on every call. `find` of an empty filter returns 0, so an empty
// filter matches everything.
bool namespace_matches(const NamespaceData& entry, std::string_view filter) {
    return utf8::to_lower(entry.namespace_).find(utf8::to_lower(filter)) != std::string::npos;
}

// Example: with [All ✓, a, b], the user ticks a, so `changed_all_flag` is false. All has
// `all_namespaces` true, which differs, so it is unticked, and the result is [a]. Ticking All
// instead unticks a and b. Ticks are cleared in the list itself, so the table shows the rule next
// frame. The result holds copies.
std::optional<std::vector<NamespaceData>> apply_all_rule(std::vector<NamespaceData>& list, bool changed_all_flag) {
    std::vector<NamespaceData> selection;
    for (NamespaceData& entry : list) {
        if (entry.all_namespaces != changed_all_flag) entry.selected = false;
        if (entry.selected) selection.push_back(entry);
    }
    if (selection.empty()) return std::nullopt;
    return selection;
}

// The rest of `show` publishes only on a frame where a check box changed. `show_namespaces`
// returns false while loading, after a failure and when nothing was clicked.
void NamespaceListView::show(kit::Context& ui, app::AppCtx& app_ctx) {
    show_context_part(ui, app_ctx);
    handle_message(app_ctx);
    ImGui::Separator();
    show_toolbar(ui, app_ctx);
    ImGui::Separator();
    bool changed_all_flag = false;
    if (!show_namespaces(ui, app_ctx, changed_all_flag)) return;
    auto* loaded = namespaces ? namespaces->peek_mut() : nullptr;
    std::optional<std::vector<NamespaceData>> selection;
    // A null selection (nothing ticked) clears `selected_namespaces`, and the pod list then shows
    // "No namespace selected".
    if (loaded && *loaded) selection = apply_all_rule(**loaded, changed_all_flag);
    app_ctx.selected_namespaces = std::move(selection);
    app_ctx.publish(app::AppMsg::NamespacesSelected{});
}

void NamespaceListView::show_context_part(kit::Context& ui, app::AppCtx& app_ctx) {
    // The first frame only reads the contexts; the picker appears from the next frame on.
    if (std::holds_alternative<ContextsNotRead>(contexts)) {
        contexts = read_contexts(kubeconfig_problems);
        return;
    }
    // The failure toast is raised once: `contexts` then becomes an empty list, while the reasons
    // stay in `kubeconfig_problems` for the text below the picker.
    if (auto* failed = std::get_if<ContextsFailed>(&contexts)) {
        app_ctx.toasts.error(failed->message).duration(10.0f).closable(true).show_progress(true);
        contexts = std::vector<std::string>{};
        return;
    }
    const auto& names = std::get<std::vector<std::string>>(contexts);
    // The first context is chosen once. `set_kube_ctx` and the published message come before
    // `handle_message` in this same `show`, so the namespace load starts this frame. An empty name
    // is shown when no context exists.
    if (!current_context) {
        std::optional<std::string> chosen = app_ctx.config->borrow()->context;
        if (!chosen && !names.empty()) chosen = names.front();
        current_context = chosen.value_or("");
        if (chosen) {
            app_ctx.set_kube_ctx(*chosen);
            app_ctx.publish(app::AppMsg::KubeContextSelected{*chosen});
        }
    }
    cluster_selector::show(ui, app_ctx, names, *current_context);
    show_kubeconfig_problems(ui, names.empty());
}

// `nothing_read` (no context names) picks the stronger heading.
void NamespaceListView::show_kubeconfig_problems(kit::Context& ui, bool nothing_read) {
    if (kubeconfig_problems.empty()) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x -
                           ImGui::GetStyle().WindowPadding.x);
    ImGui::TextColored(kit::to_vec4(ui.style().visuals.warn_fg_color), "%s",
                       nothing_read ? "Failed to read the kubeconfig" : "Part of the kubeconfig cannot be used");
    for (const auto& problem : kubeconfig_problems) ImGui::TextUnformatted(problem.c_str());
    ImGui::PopTextWrapPos();
}

void NamespaceListView::handle_message(app::AppCtx& app_ctx) {
    while (auto msg = subscription.poll())
        if (auto* selected = msg->get_if<app::AppMsg::KubeContextSelected>())
            load_namespaces(app_ctx, selected->context);
}

// The new promise replaces the old one. `load_error` is cleared so that the new result, not the
// old failure, is shown.
void NamespaceListView::load_namespaces(app::AppCtx& app_ctx, const std::string& context) {
    namespaces = app_ctx.kube_svc.get_namespaces(context, app_ctx.proxy_settings());
    load_error.reset();
}

void NamespaceListView::show_toolbar(kit::Context& ui, app::AppCtx& app_ctx) {
    // With no context the toolbar is disabled; the repeated `kube_ctx` test also guards the
    // dereference.
    ImGui::BeginDisabled(!app_ctx.kube_ctx);
    if (kit::button(ui, app::util::icon(kRefreshGlyph), "Refresh") && app_ctx.kube_ctx)
        load_namespaces(app_ctx, *app_ctx.kube_ctx);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    {
        const kit::EditFrameScope frame;
        ImGui::InputTextWithHint("##namespace_filter", "Filter namespaces", &filter);
    }
    kit::text_cursor();
    ImGui::EndDisabled();
}

bool NamespaceListView::show_namespaces(kit::Context& ui, app::AppCtx& app_ctx, bool& changed_all_flag) {
    if (!namespaces) return false;
    auto* result = namespaces->peek_mut();
    if (!result) {
        app::util::spinner(ui);
        return false;
    }
    // The failure is logged and toasted once: the error result is replaced by an empty list, so
    // later frames skip this branch while `load_error` keeps the failure on screen.
    if (!*result) {
        SPDLOG_LOGGER_ERROR(logger(), "Failed to load namespaces: {}", result->message());
        app_ctx.toasts.error("Failed to load namespaces").show_progress(true);
        load_error = result->message();
        *result = std::vector<NamespaceData>{};
    }
    if (load_error) {
        app::util::centred_failure("Failed to load namespaces", *load_error);
        return false;
    }
    std::vector<NamespaceData>& list = **result;
    // `shown` holds indices into `list`, so the clipper counts filtered rows while each check box
    // edits the real entry.
    std::vector<size_t> shown;
    for (size_t i = 0; i < list.size(); ++i)
        if (namespace_matches(list[i], filter)) shown.push_back(i);

    const float row_height = app::util::get_row_height(ui);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY;
    // The table is at least one row tall, even when the remaining space is smaller.
    if (!ImGui::BeginTable("namespaces", 1, flags, ImVec2(avail.x, std::max(avail.y, row_height)))) return false;
    ImGui::TableSetupColumn("namespace", ImGuiTableColumnFlags_WidthStretch);
    bool changed = false;
    ImGuiListClipper clipper;
    clipper.Begin(int(shown.size()), row_height);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            NamespaceData& entry = list[shown[size_t(row)]];
            ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);
            ImGui::TableNextColumn();
            const float pad = (row_height - ImGui::GetFrameHeight()) * 0.5f;
            if (pad > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
            // IDs come from the filtered row position, so entries with the same name do not clash.
            ImGui::PushID(row);
            if (kit::checkbox(entry.name.c_str(), &entry.selected)) {
                changed = true;
                // With several changes in one frame, the last changed entry's "All" flag decides
                // the rule.
                changed_all_flag = entry.all_namespaces;
            }
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
    return changed;
}

}  // namespace trelvan::shell
