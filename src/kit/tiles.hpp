#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/base/color.hpp"
#include "kit/context.hpp"
#include "kit/style.hpp"
#include "kit/widgets.hpp"

// A small tile layout: panes arranged in tab groups, horizontal or vertical linear containers with shares,
// and grids. The structure lives in a TileStore; the panes themselves in a typed map beside it (Tiles<Pane>).
namespace trelvan::kit::tiles {

struct TileId {
    uint64_t value = 0;
    friend bool operator==(const TileId&, const TileId&) = default;
    // "#" followed by the number.
    std::string debug_text() const { return "#" + std::to_string(value); }
};

struct TileIdHash {
    size_t operator()(TileId id) const noexcept { return std::hash<uint64_t>{}(id.value); }
};

enum class ContainerKind { Tabs, Horizontal, Vertical, Grid };

struct Container {
    ContainerKind kind = ContainerKind::Tabs;
    std::vector<TileId> children;
    std::optional<TileId> active;                          // tab groups only
    std::unordered_map<TileId, float, TileIdHash> shares;  // linear containers; a missing share is 1.0

    bool is_linear() const { return kind == ContainerKind::Horizontal || kind == ContainerKind::Vertical; }
    float share_of(TileId id) const {
        auto it = shares.find(id);
        return it == shares.end() ? 1.0f : it->second;
    }
    void add_child(TileId id) { children.push_back(id); }
};

// The structure of a tree: which tile is a pane and which a container, and which tiles are hidden.
class TileStore {
public:
    struct Node {
        std::optional<Container> container;  // none: a pane
    };

    TileId insert_pane();
    TileId insert_container(Container c);
    bool contains(TileId id) const { return nodes_.count(id) > 0; }
    bool is_pane(TileId id) const;
    Container* container(TileId id);
    const Container* container(TileId id) const;
    // Removes the node alone; containers still naming it drop it at the next simplification.
    void remove(TileId id);

    // Hidden tiles take no space and their tab is not shown.
    bool is_visible(TileId id) const { return hidden_.count(id) == 0; }
    void set_visible(TileId id, bool visible);

    std::optional<TileId> parent_of(TileId id) const;
    size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    // In the store's own (unordered) order.
    std::vector<TileId> ids() const;

private:
    std::unordered_map<TileId, Node, TileIdHash> nodes_;
    std::unordered_set<TileId, TileIdHash> hidden_;
    uint64_t next_id_ = 1;
};

struct SimplificationOptions {
    bool prune_empty_tabs = true;
    bool prune_empty_containers = true;
    bool prune_single_child_tabs = true;
    bool prune_single_child_containers = true;
    bool all_panes_must_have_tabs = false;
    bool join_nested_linear_containers = true;
};

struct TabState {
    bool active = false;
    bool is_being_dragged = false;
};

// What a tab reported: its rectangle and the pointer's doings on it.
struct TabResponse {
    ImRect rect;
    bool clicked = false;
    bool hovered = false;
    bool held = false;
};

// The behaviour of a tree without the pane type; Behavior<Pane> below is what views implement.
class ErasedBehavior {
public:
    virtual ~ErasedBehavior() = default;
    virtual RichText tab_title(TileId id) = 0;
    virtual void pane_ui(Context& ctx, TileId id) = 0;
    // Allocates and draws one tab at the cursor, inside the tab bar whose rectangle is given.
    virtual TabResponse tab_ui(Context& ctx, const ImRect& bar, ImGuiID id, TileId tile, TabState state) = 0;
    virtual Color32 tab_bg_color(const Visuals& v, TileId tile, TabState state) = 0;
    virtual Color32 tab_bar_color(const Visuals& v) = 0;
    virtual std::optional<Stroke> tab_outline(const Visuals& v, TileId tile, TabState state) = 0;
    virtual Color32 drag_preview_color(const Visuals& v) = 0;
    virtual SimplificationOptions simplification_options() = 0;
};

// The default tab: the title with padding, the background of `tab_bg_color`, clickable and draggable.
TabResponse default_tab_ui(Context& ctx, ErasedBehavior& b, const ImRect& bar, ImGuiID id, TileId tile, TabState state);
Color32 default_tab_bar_color(const Visuals& v);
Color32 default_drag_preview_color(const Visuals& v);

inline constexpr float kTabBarHeight = 24.0f;
// The buttons at the ends of a tab row wider than its bar.
inline constexpr float kTabScrollButtonWidth = 20.0f;
// Points the tab row moves per wheel notch.
inline constexpr float kTabWheelStep = 40.0f;

// Where a tab row that does not fit its bar is scrolled to.
struct TabRowScroll {
    float offset = 0;         // points of the row left of the bar
    float content_width = 0;  // the whole row as last drawn
    float bar_width = 0;
    std::optional<TileId> revealed;  // the active tab last scrolled into view
    size_t tab_count = 0;
};

// The part of a tree that does not depend on the pane type.
struct TreeCore {
    std::string id;
    std::optional<TileId> root;
    TileStore store;
    // The tab group the user last acted in; picks the active child of linear containers and grids.
    std::optional<TileId> focus;
    // Dragging a tab within its bar.
    std::optional<TileId> dragged;
    // Per tab group.
    std::unordered_map<TileId, TabRowScroll, TileIdHash> tab_scroll;

    // Applies the options; returns the panes no longer reachable from the root (already removed from
    // the store).
    std::vector<TileId> simplify(const SimplificationOptions& o);
    // Simplifies, then lays the tree out in `rect` and draws it. Returns the panes dropped by simplifying.
    std::vector<TileId> ui(ErasedBehavior& b, Context& ctx, const ImRect& rect);

    // The root, its active child, that child's active child, and so on.
    std::vector<TileId> active_path() const;
    // Every tab group from the root to `tile` shows the child on that path.
    void make_active(TileId tile);
    bool is_root_visible() const { return root && store.contains(*root) && store.is_visible(*root); }
    // Removes `tile` and everything below it from the store and from its parent; returns the removed tiles.
    std::vector<TileId> remove_recursively(TileId tile);
    // Moves child `from` of a tab group to position `to` (after removing it from the list).
    static void move_child(Container& c, size_t from, size_t to);

private:
    void draw_tile(ErasedBehavior& b, Context& ctx, TileId id, const ImRect& rect);
    void draw_tabs(ErasedBehavior& b, Context& ctx, TileId id, Container& c, const ImRect& rect);
    // The arrow buttons at the ends of an overflowing row; `starts`/`ends` are the tabs' offsets in the row.
    void tab_scroll_buttons(Context& ctx, TabRowScroll& s, const ImRect& bar, const std::vector<float>& starts,
                            const std::vector<float>& ends, float row_width);
    void draw_linear(ErasedBehavior& b, Context& ctx, TileId id, Container& c, const ImRect& rect);
    void draw_grid(ErasedBehavior& b, Context& ctx, Container& c, const ImRect& rect);
    void draw_pane(ErasedBehavior& b, Context& ctx, TileId id, const ImRect& rect);
    std::optional<TileId> simplify_tile(TileId id, const SimplificationOptions& o, bool parent_is_tabs);
};

// Panes of one type beside the structure.
template <class Pane>
struct Tiles {
    TileStore& store;
    std::unordered_map<TileId, Pane, TileIdHash>& panes;
};

template <class Pane>
class Tree;

// What a view tells the layout about its tree. Only title and pane_ui are required.
template <class Pane>
class Behavior {
public:
    virtual ~Behavior() = default;
    virtual RichText tab_title_for_pane(Pane& pane) = 0;
    virtual void pane_ui(Context& ctx, TileId id, Pane& pane) = 0;
    virtual TabResponse tab_ui(Context& ctx, Tree<Pane>& tree, const ImRect& bar, ImGuiID id, TileId tile,
                               TabState state);
    virtual Color32 tab_bg_color(const Visuals& v, TileId, TabState state) {
        return state.active ? v.panel_fill : Color32{0, 0, 0, 0};
    }
    virtual Color32 tab_bar_color(const Visuals& v) { return default_tab_bar_color(v); }
    virtual std::optional<Stroke> tab_outline(const Visuals& v, TileId, TabState state) {
        if (!state.active) return std::nullopt;
        return v.widgets.noninteractive.bg_stroke;
    }
    virtual Color32 drag_preview_color(const Visuals& v) { return default_drag_preview_color(v); }
    virtual SimplificationOptions simplification_options() { return {}; }

    // For the default tab and for containers shown as tabs.
    RichText tab_title(Tree<Pane>& tree, TileId tile);
};

template <class Pane>
class Tree {
public:
    Tree(std::string id) { core.id = std::move(id); }

    TileId insert_pane(Pane pane) {
        TileId id = core.store.insert_pane();
        panes.emplace(id, std::move(pane));
        return id;
    }
    TileId insert_container(ContainerKind kind, std::vector<TileId> children) {
        Container c;
        c.kind = kind;
        c.children = std::move(children);
        if (kind == ContainerKind::Tabs && !c.children.empty()) c.active = c.children.front();
        return core.store.insert_container(std::move(c));
    }
    TileId insert_tab_tile(std::vector<TileId> children) {
        return insert_container(ContainerKind::Tabs, std::move(children));
    }

    Pane* pane(TileId id) {
        auto it = panes.find(id);
        return it == panes.end() ? nullptr : &it->second;
    }
    // Removes one tile; the pane, when it was one, is handed back.
    std::optional<Pane> remove(TileId id) {
        std::optional<Pane> out;
        auto it = panes.find(id);
        if (it != panes.end()) {
            out.emplace(std::move(it->second));
            panes.erase(it);
        }
        for (TileId t : core.remove_recursively(id)) panes.erase(t);
        return out;
    }
    // Removes a tile and everything below it; the removed panes are handed back.
    std::vector<Pane> remove_recursively(TileId id) {
        std::vector<Pane> out;
        for (TileId t : core.remove_recursively(id)) {
            auto it = panes.find(t);
            if (it == panes.end()) continue;
            out.push_back(std::move(it->second));
            panes.erase(it);
        }
        return out;
    }

    void ui(Behavior<Pane>& behavior, Context& ctx);
    void ui(Behavior<Pane>& behavior, Context& ctx, const ImRect& rect);

    TreeCore core;
    std::unordered_map<TileId, Pane, TileIdHash> panes;
};

template <class Pane>
RichText Behavior<Pane>::tab_title(Tree<Pane>& tree, TileId tile) {
    if (Pane* p = tree.pane(tile)) return tab_title_for_pane(*p);
    const Container* c = tree.core.store.container(tile);
    if (!c) return RichText("?");
    switch (c->kind) {
        case ContainerKind::Tabs:
            return RichText("Tabs");
        case ContainerKind::Horizontal:
            return RichText("Horizontal");
        case ContainerKind::Vertical:
            return RichText("Vertical");
        case ContainerKind::Grid:
            return RichText("Grid");
    }
    return RichText("?");
}

namespace detail {
template <class Pane>
class Adapter final : public ErasedBehavior {
public:
    Adapter(Behavior<Pane>& b, Tree<Pane>& t) : b_(b), t_(t) {}
    RichText tab_title(TileId id) override { return b_.tab_title(t_, id); }
    void pane_ui(Context& ctx, TileId id) override {
        if (Pane* p = t_.pane(id)) b_.pane_ui(ctx, id, *p);
    }
    TabResponse tab_ui(Context& ctx, const ImRect& bar, ImGuiID id, TileId tile, TabState state) override {
        return b_.tab_ui(ctx, t_, bar, id, tile, state);
    }
    Color32 tab_bg_color(const Visuals& v, TileId tile, TabState state) override {
        return b_.tab_bg_color(v, tile, state);
    }
    Color32 tab_bar_color(const Visuals& v) override { return b_.tab_bar_color(v); }
    std::optional<Stroke> tab_outline(const Visuals& v, TileId tile, TabState state) override {
        return b_.tab_outline(v, tile, state);
    }
    Color32 drag_preview_color(const Visuals& v) override { return b_.drag_preview_color(v); }
    SimplificationOptions simplification_options() override { return b_.simplification_options(); }

private:
    Behavior<Pane>& b_;
    Tree<Pane>& t_;
};
}  // namespace detail

template <class Pane>
TabResponse Behavior<Pane>::tab_ui(Context& ctx, Tree<Pane>& tree, const ImRect& bar, ImGuiID id, TileId tile,
                                   TabState state) {
    detail::Adapter<Pane> a(*this, tree);
    return default_tab_ui(ctx, a, bar, id, tile, state);
}

template <class Pane>
void Tree<Pane>::ui(Behavior<Pane>& behavior, Context& ctx, const ImRect& rect) {
    detail::Adapter<Pane> a(behavior, *this);
    for (TileId dropped : core.ui(a, ctx, rect)) panes.erase(dropped);
}

template <class Pane>
void Tree<Pane>::ui(Behavior<Pane>& behavior, Context& ctx) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImRect rect(min, ImVec2(min.x + std::max(avail.x, 1.0f), min.y + std::max(avail.y, 1.0f)));
    ui(behavior, ctx, rect);
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::Dummy(rect.GetSize());
}

}  // namespace trelvan::kit::tiles
