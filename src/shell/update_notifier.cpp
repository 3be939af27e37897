/*
 * Shows a "New version available" window once an asynchronous version query answers with a version
 * that differs from the built-in `kVersion` and is not in the user's skip list in the shared
 * config. The constructor starts the query, and `show` runs every frame: it peeks at the promise
 * without waiting, draws a centred column (message, download link, current version), then two
 * right-aligned buttons. "Remind me later" closes the window by clearing `is_open`. "Skip this
 * version" also adds the version to `suppress_version_check`, so `show` returns early for that
 * version from then on. The window's close button writes the same `is_open` flag.
 */
#include "shell/update_notifier.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/util.hpp"
#include "kit/open_url.hpp"
#include "kit/widgets.hpp"
#include "shell/app_info.hpp"
#include "shell/window_layout.hpp"

namespace trelvan::shell {

// The version query is issued once, here; `show` only reads its promise.
UpdateNotifier::UpdateNotifier(KubeSvc& kube_svc, std::shared_ptr<app::ConfigCell> cfg)
    : version(kube_svc.get_version({})), config(std::move(cfg)) {}

void UpdateNotifier::show(kit::Context& ctx, const Site& site) {
    if (!is_open) return;
    // `peek` gives null while the query is pending. A failed query also returns early, so an error
    // simply never shows the window.
    const Result<VersionInfo>* answer = version.peek();
    if (!answer || !answer->ok()) return;
    const VersionInfo& info = **answer;
    // Only equality is tested, so any other version, older or newer, opens the window.
    if (info.current == kVersion) return;
    {
        // The read borrow is scoped to this block. It must end before the "Skip" branch calls
        // `borrow_mut`, which dies with "already borrowed" while a borrow is alive.
        auto c = config->borrow();
        if (c->suppress_version_check && c->suppress_version_check->contains(info.current)) return;
    }
    // Only the centred position and the width of the 300 by 80 placement are used. `FirstUseEver`
    // leaves later moves and resizes to the user.
    const app::util::WndPlacement at = app::util::get_wnd_center_pos(ctx, 300, 80);
    ImGui::SetNextWindowPos(at.pos, ImGuiCond_FirstUseEver);
    // The height fits the content at first; the user may resize it afterwards.
    ImGui::SetNextWindowSize(ImVec2(at.size.x, 0), ImGuiCond_FirstUseEver);
    // Both buttons set this flag, and `is_open` is cleared only after `End`, so the Begin/End pair
    // always completes in the frame that closes the window.
    bool dismissed = false;
    // Passing `&is_open` gives the window a close button that clears the flag. `End` below runs
    // even when `Begin` returns false, as ImGui requires.
    if (ImGui::Begin("New version available", &is_open, ImGuiWindowFlags_NoCollapse)) {
        // Keeps the content at least as wide as the window's first width.
        ImGui::Dummy(ImVec2(300, 2));
        {
            // The column's scope ends before the buttons, so its ID is popped and its centring
            // does not apply to them.
            CentredColumn column("update_content");
            if (info.msg) column.label(ctx, *info.msg);
            if (column.link(ctx, "Download version: " + info.current)) kit::open_url(site.download_url());
            column.label(ctx, std::string("(Your current version is: ") + kVersion + ")", kit::TextStyle::Small);
            ImGui::Dummy(ImVec2(0, 5));
        }
        // Right to left: "Skip this version" at the right edge, "Remind me later" before it.
        const float skip_w = kit::button_width(ctx, "Skip this version");
        const float later_w = kit::button_width(ctx, "Remind me later");
        const float right = ImGui::GetWindowContentRegionMax().x;
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        // Right-aligns the pair. For example, with right 300, skip 110, gap 8 and later 100,
        // "Remind me later" starts at 82. The `max` keeps it from starting left of the current
        // cursor when the window is narrower than both buttons.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - skip_w - gap - later_w));
        if (kit::button(ctx, "Remind me later")) dismissed = true;
        ImGui::SameLine();
        // After `SameLine` the cursor already sits past "Remind me later". The `max` only moves
        // "Skip" further right, so it never overlaps the first button.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - skip_w));
        if (kit::button(ctx, "Skip this version")) {
            auto c = config->borrow_mut();
            // The skip list is optional and is created on the first skip.
            if (!c->suppress_version_check) c->suppress_version_check.emplace();
            c->suppress_version_check->insert(info.current);
            dismissed = true;
        }
    }
    ImGui::End();
    if (dismissed) is_open = false;
}

}  // namespace trelvan::shell
