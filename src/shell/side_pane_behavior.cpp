/*
 * Holds the sidebar's colour helpers and its tile behaviour. `build_sidebar_tree` puts the two
 * views into one vertical container. `pane_ui` draws each view in a frame with a margin of 4,
 * passing it the shared `app_ctx`. The active tab gets a fixed blue and inactive tabs are
 * transparent. In light mode, the tab bar is the panel fill darkened in linear light.
 */
#include "shell/side_pane_behavior.hpp"

#include <cmath>

#include "logview/content_pane_behavior.hpp"

namespace trelvan::shell {
namespace {

// This is sRGB decoding: a linear segment up to 0.04045, then a 2.4 power curve.
float to_linear(uint8_t c) {
    const float x = c / 255.0f;
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

// The result is clamped to 0..1 and then rounded. For example, 255 scaled by 0.8 gives linear 0.8,
// which encodes back to about 231, not the 204 that plain sRGB scaling would give.
uint8_t from_linear(float x) {
    const float s = x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::lround(std::clamp(s, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

Color32 darkened_in_linear_light(Color32 c, float factor) {
    return Color32{from_linear(to_linear(c.r) * factor), from_linear(to_linear(c.g) * factor),
                   from_linear(to_linear(c.b) * factor), c.a};
}

void build_sidebar_tree(kit::tiles::Tree<SidePane>& tree, std::unique_ptr<app::AppView> upper,
                        std::unique_ptr<app::AppView> lower) {
    const std::vector<kit::tiles::TileId> children{tree.insert_pane(SidePane{std::move(upper)}),
                                                   tree.insert_pane(SidePane{std::move(lower)})};
    const kit::tiles::TileId root = tree.insert_container(kit::tiles::ContainerKind::Vertical, children);
    // Only the upper child's share is set here. The lower one keeps the share that
    // `insert_container` gives it.
    tree.core.store.container(root)->shares[children.front()] = 0.5f;
    tree.core.root = root;
}

void SidePaneBehavior::pane_ui(kit::Context& ctx, kit::tiles::TileId, SidePane& pane) {
    logview::pane_frame(4.0f, [&] { pane.view->show(ctx, app_ctx); });
}

Color32 SidePaneBehavior::tab_bg_color(const kit::Visuals&, kit::tiles::TileId, kit::tiles::TabState state) {
    return state.active ? Color32{0, 71, 128, 255} : Color32{0, 0, 0, 0};
}

Color32 SidePaneBehavior::tab_bar_color(const kit::Visuals& v) {
    return v.dark_mode ? v.extreme_bg_color : darkened_in_linear_light(v.panel_fill, 0.8f);
}

}  // namespace trelvan::shell
