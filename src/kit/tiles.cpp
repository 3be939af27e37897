/*
 * Lays out and draws a tree of tiles, where each node in the store is either a pane or a container
 * of child ids that is shown as tabs, a horizontal or vertical split, or a grid. Each frame,
 * TreeCore::ui first simplifies the tree using the behaviour's options. It then walks down from
 * the root: tab groups draw a bar and only their active child, splits divide space by share with
 * draggable splitters, grids make a near-square table, and panes open a child window that the
 * behaviour fills. The behaviour supplies titles, colours and tab widgets, and the default_*
 * functions provide fallbacks. The fields focus, dragged and the per-group tab_scroll state carry
 * over between frames.
 */
#include "kit/tiles.hpp"

#include <algorithm>
#include <cmath>

namespace trelvan::kit::tiles {

// Each insert takes the next counter value, so ids handed out by one store increase with each
// insert.
TileId TileStore::insert_pane() {
    TileId id{next_id_++};
    // A node without a container is a pane.
    nodes_.emplace(id, Node{});
    return id;
}

TileId TileStore::insert_container(Container c) {
    TileId id{next_id_++};
    nodes_.emplace(id, Node{std::move(c)});
    return id;
}

// An id missing from the store is neither a pane nor a container here, since container() also
// returns null for it.
bool TileStore::is_pane(TileId id) const {
    auto it = nodes_.find(id);
    return it != nodes_.end() && !it->second.container;
}

Container* TileStore::container(TileId id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() || !it->second.container ? nullptr : &*it->second.container;
}

const Container* TileStore::container(TileId id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() || !it->second.container ? nullptr : &*it->second.container;
}

// Only this node and its hidden flag are dropped; a parent still listing it and its own
// descendants stay untouched, which remove_recursively handles.
void TileStore::remove(TileId id) {
    nodes_.erase(id);
    hidden_.erase(id);
}

// Visibility is kept as the set of hidden ids, so repeating either call changes nothing.
void TileStore::set_visible(TileId id, bool visible) {
    if (visible)
        hidden_.erase(id);
    else
        hidden_.insert(id);
}

// Scans every container for one that lists the id and returns the first it finds; the cost grows
// with the whole tree on each call.
std::optional<TileId> TileStore::parent_of(TileId id) const {
    for (const auto& [pid, node] : nodes_)
        if (node.container && std::find(node.container->children.begin(), node.container->children.end(), id) !=
                                  node.container->children.end())
            return pid;
    return std::nullopt;
}

// Returns a copy so callers can remove nodes while looping over it, as simplify does.
std::vector<TileId> TileStore::ids() const {
    std::vector<TileId> out;
    out.reserve(nodes_.size());
    for (const auto& [id, _] : nodes_) out.push_back(id);
    return out;
}

// Returns the id that now stands in the parent's slot: the same tile, a new tabs wrapper, the
// single child of a pruned container, or nullopt once the tile is gone. `parent_is_tabs` tells a
// pane whether it already sits in a tab group.
std::optional<TileId> TreeCore::simplify_tile(TileId id, const SimplificationOptions& o, bool parent_is_tabs) {
    if (!store.contains(id)) return std::nullopt;
    if (store.is_pane(id)) {
        // A pane outside a tab group is wrapped in a new one-child tab group that takes over its
        // visibility, and the parent lists the wrapper in the pane's place.
        if (o.all_panes_must_have_tabs && !parent_is_tabs) {
            Container tabs;
            tabs.children = {id};
            tabs.active = id;
            const bool visible = store.is_visible(id);
            TileId wrapper = store.insert_container(std::move(tabs));
            store.set_visible(wrapper, visible);
            return wrapper;
        }
        return id;
    }
    // Element references of an unordered map stay valid while other nodes are inserted.
    Container& c = *store.container(id);
    const bool is_tabs = c.kind == ContainerKind::Tabs;
    std::vector<TileId> children;
    std::unordered_map<TileId, float, TileIdHash> shares;
    // Loops over a copy because the recursion may remove nodes, and the child list is rebuilt from
    // the results.
    for (TileId child : std::vector<TileId>(c.children)) {
        auto r = simplify_tile(child, o, is_tabs);
        if (!r) continue;
        // The share is read under the old child id, so whatever replaces the child keeps the
        // slot's share.
        const float share = c.share_of(child);
        Container* rc = store.container(*r);
        // A linear child of the same kind is flattened into this container, with its shares scaled
        // to fill the slot. For example, a slot share of 2 and grandchildren with shares 1 and 3
        // (sum 4) give 0.5 and 1.5. If the sum is zero, each grandchild gets the whole slot share.
        if (o.join_nested_linear_containers && c.is_linear() && rc && rc->kind == c.kind) {
            float sum = 0;
            for (TileId g : rc->children) sum += rc->share_of(g);
            for (TileId g : rc->children) {
                children.push_back(g);
                shares[g] = sum > 0 ? share * rc->share_of(g) / sum : share;
            }
            // The flattened container leaves the store once its children have been taken over.
            store.remove(*r);
            continue;
        }
        children.push_back(*r);
        shares[*r] = share;
        // If the active child was replaced, for example by a tabs wrapper, the selection follows
        // it to the replacement.
        if (is_tabs && c.active == child) c.active = *r;
    }
    c.children = std::move(children);
    // Only linear containers rebuild shares, which drops entries for children that are gone; tabs
    // and grids keep their map as it is.
    if (c.is_linear()) c.shares = std::move(shares);
    if (is_tabs && c.active && std::find(c.children.begin(), c.children.end(), *c.active) == c.children.end())
        c.active.reset();

    // An emptied container is pruned according to the option for its kind, and the nullopt drops
    // it from its parent.
    if (c.children.empty() && (is_tabs ? o.prune_empty_tabs : o.prune_empty_containers)) {
        store.remove(id);
        return std::nullopt;
    }
    // A single child takes its container's place, except for a tab group around a pane while every
    // pane must have tabs. A hidden container hides the child it leaves behind, so that subtree
    // stays hidden.
    if (c.children.size() == 1) {
        const TileId only = c.children.front();
        const bool keep_tabs = o.all_panes_must_have_tabs && store.is_pane(only);
        if ((is_tabs && o.prune_single_child_tabs && !keep_tabs) || (!is_tabs && o.prune_single_child_containers)) {
            if (!store.is_visible(id)) store.set_visible(only, false);
            store.remove(id);
            if (focus == id) focus.reset();
            return only;
        }
    }
    return id;
}

// Simplifies from the root, then deletes every node the root no longer reaches. It returns only
// the panes deleted that way; containers are deleted without being reported.
std::vector<TileId> TreeCore::simplify(const SimplificationOptions& o) {
    if (root && !store.contains(*root)) root.reset();
    if (root) root = simplify_tile(*root, o, false);

    // Depth-first walk; the insert result skips ids already seen, so a child listed twice is only
    // visited once.
    std::unordered_set<TileId, TileIdHash> reachable;
    std::vector<TileId> stack;
    if (root) stack.push_back(*root);
    while (!stack.empty()) {
        TileId t = stack.back();
        stack.pop_back();
        if (!reachable.insert(t).second) continue;
        if (const Container* c = store.container(t))
            for (TileId ch : c->children) stack.push_back(ch);
    }
    std::vector<TileId> dropped;
    for (TileId t : store.ids()) {
        if (reachable.count(t)) continue;
        if (store.is_pane(t)) dropped.push_back(t);
        store.remove(t);
    }
    if (focus && !store.contains(*focus)) focus.reset();
    if (dragged && !store.contains(*dragged)) dragged.reset();
    // Scroll state is kept only for ids that are still containers.
    for (auto it = tab_scroll.begin(); it != tab_scroll.end();)
        it = store.container(it->first) ? std::next(it) : tab_scroll.erase(it);
    return dropped;
}

// Descends from the root: tab groups follow their active tab, or else their first visible child.
// Other containers follow the child on the focus's chain of ancestors, or else their first visible
// child. It stops at a pane, at a container with no candidate, or at an id missing from the store.
std::vector<TileId> TreeCore::active_path() const {
    std::vector<TileId> path;
    if (!root || !store.contains(*root)) return path;
    // The focused tab group picks the branch of linear containers and grids.
    std::vector<TileId> to_focus;
    // to_focus holds the focused tile and each of its ancestors up to the root.
    if (focus)
        for (std::optional<TileId> t = focus; t; t = store.parent_of(*t)) to_focus.push_back(*t);
    TileId cur = *root;
    for (;;) {
        path.push_back(cur);
        const Container* c = store.container(cur);
        if (!c) break;
        std::optional<TileId> next;
        if (c->kind == ContainerKind::Tabs) {
            next = c->active;
            if (!next)
                for (TileId ch : c->children)
                    if (store.is_visible(ch)) {
                        next = ch;
                        break;
                    }
        } else {
            for (TileId ch : c->children)
                if (std::find(to_focus.begin(), to_focus.end(), ch) != to_focus.end()) next = ch;
            if (!next)
                for (TileId ch : c->children)
                    if (store.is_visible(ch)) {
                        next = ch;
                        break;
                    }
        }
        if (!next || !store.contains(*next)) break;
        cur = *next;
    }
    return path;
}

// Walks from the tile up to the root, and every tab group on the way selects the child leading to
// the tile, so the tile ends up shown. Focus moves to a tab group that is the tile's direct
// parent; higher tab groups set focus only while none is set.
void TreeCore::make_active(TileId tile) {
    for (TileId child = tile;;) {
        auto parent = store.parent_of(child);
        if (!parent) break;
        Container* c = store.container(*parent);
        if (c->kind == ContainerKind::Tabs) {
            c->active = child;
            if (child == tile || !focus) focus = *parent;
        }
        child = *parent;
    }
}

// Detaches the tile from its parent, then deletes it and all of its descendants, returning every
// deleted id, containers included.
std::vector<TileId> TreeCore::remove_recursively(TileId tile) {
    std::vector<TileId> removed;
    if (auto parent = store.parent_of(tile)) {
        Container* c = store.container(*parent);
        const auto at = std::find(c->children.begin(), c->children.end(), tile);
        // The index is taken before the erase so the neighbour can be found. Example: with tabs A
        // B C, closing B (index 1) leaves A C and min(1,1) picks C; closing C (index 2) leaves A B
        // and picks B.
        const size_t index = size_t(at - c->children.begin());
        c->children.erase(std::remove(c->children.begin(), c->children.end(), tile), c->children.end());
        c->shares.erase(tile);
        // A closed active tab hands over to its right neighbour, else its left one, as desktop tab bars do.
        if (c->active == tile)
            c->active = c->children.empty() ? std::nullopt
                                            : std::optional<TileId>(c->children[std::min(index, c->children.size() - 1)]);
    }
    std::vector<TileId> stack{tile};
    while (!stack.empty()) {
        TileId t = stack.back();
        stack.pop_back();
        // Ids already gone are skipped, such as a child listed twice.
        if (!store.contains(t)) continue;
        if (const Container* c = store.container(t))
            for (TileId ch : c->children) stack.push_back(ch);
        store.remove(t);
        removed.push_back(t);
    }
    // Root, focus and drag are cleared if they pointed into the deleted subtree.
    if (root == tile) root.reset();
    if (focus && !store.contains(*focus)) focus.reset();
    if (dragged && !store.contains(*dragged)) dragged.reset();
    return removed;
}

// `to` is an index into the list after the tile is taken out, and it is clamped to the end.
// Example: [A,B,C] with from 0 and to 2 becomes [B,C], then [B,C,A]. An out-of-range `from` does
// nothing.
void TreeCore::move_child(Container& c, size_t from, size_t to) {
    if (from >= c.children.size()) return;
    TileId t = c.children[from];
    c.children.erase(c.children.begin() + static_cast<std::ptrdiff_t>(from));
    to = std::min(to, c.children.size());
    c.children.insert(c.children.begin() + static_cast<std::ptrdiff_t>(to), t);
}

// Simplifying before drawing means drawing never meets dangling ids. The tree's own id scopes
// every widget id, so two trees do not clash.
std::vector<TileId> TreeCore::ui(ErasedBehavior& b, Context& ctx, const ImRect& rect) {
    std::vector<TileId> dropped = simplify(b.simplification_options());
    ImGui::PushID(id.c_str());
    if (root) draw_tile(b, ctx, *root, rect);
    ImGui::PopID();
    // The drag is cleared only after drawing, so draw_tabs sees the release first and makes the
    // drop.
    if (dragged && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) dragged.reset();
    return dropped;
}

void TreeCore::draw_tile(ErasedBehavior& b, Context& ctx, TileId tid, const ImRect& rect) {
    // A hidden tile or an empty rectangle draws nothing, and neither does its subtree.
    if (!store.is_visible(tid) || rect.GetWidth() <= 0 || rect.GetHeight() <= 0) return;
    Container* c = store.container(tid);
    if (!c) return draw_pane(b, ctx, tid, rect);
    // Each container gets its own id scope, so splitters and buttons in different containers stay
    // distinct.
    ImGui::PushID(static_cast<int>(tid.value));
    switch (c->kind) {
        case ContainerKind::Tabs:
            draw_tabs(b, ctx, tid, *c, rect);
            break;
        case ContainerKind::Horizontal:
        case ContainerKind::Vertical:
            draw_linear(b, ctx, tid, *c, rect);
            break;
        case ContainerKind::Grid:
            draw_grid(b, ctx, *c, rect);
            break;
    }
    ImGui::PopID();
}

void TreeCore::draw_tabs(ErasedBehavior& b, Context& ctx, TileId tid, Container& c, const ImRect& rect) {
    std::vector<TileId> shown;
    for (TileId ch : c.children)
        if (store.is_visible(ch)) shown.push_back(ch);
    if (shown.empty()) return;
    // A missing or hidden active tab falls back to the first visible one.
    if (!c.active || std::find(shown.begin(), shown.end(), *c.active) == shown.end()) c.active = shown.front();

    const Visuals& v = ctx.style().visuals;
    // The bar is clipped to the tile's height when the tile is shorter than a bar.
    const ImRect bar(rect.Min, ImVec2(rect.Max.x, std::min(rect.Max.y, rect.Min.y + kTabBarHeight)));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(bar.Min, bar.Max, to_u32(b.tab_bar_color(v)));

    // A row wider than its bar scrolls between two arrow buttons; whether it overflows is known from the last
    // frame's widths.
    TabRowScroll& scroll = tab_scroll[tid];
    // Half a point of tolerance keeps a row that fits exactly from counting as overflowing.
    const bool overflow = scroll.content_width > bar.GetWidth() + 0.5f;
    // Each arrow takes at most a quarter of the bar. For example, a 100-wide bar leaves at least
    // 50 for the row.
    const float button_w = overflow ? std::min(kTabScrollButtonWidth, bar.GetWidth() / 4) : 0.0f;
    const ImRect row(ImVec2(bar.Min.x + button_w, bar.Min.y), ImVec2(bar.Max.x - button_w, bar.Max.y));
    const float row_w = std::max(row.GetWidth(), 0.0f);
    const auto clamp_offset = [&] {
        scroll.offset = std::clamp(scroll.offset, 0.0f, std::max(scroll.content_width - row_w, 0.0f));
    };
    if (overflow && ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(bar.Min, bar.Max)) {
        const ImGuiIO& io = ImGui::GetIO();
        // Wheel down or right moves the row towards its end.
        scroll.offset += (-io.MouseWheel - io.MouseWheelH) * kTabWheelStep;
    }
    if (!overflow) scroll.offset = 0;
    clamp_offset();

    ImGui::PushClipRect(row.Min, row.Max, true);
    // row_x is the screen x of the row's start, shifted left by the scroll offset.
    const float row_x = row.Min.x - scroll.offset;
    float x = row_x;
    std::vector<ImRect> rects;
    std::optional<size_t> dragged_index;
    for (size_t i = 0; i < shown.size(); ++i) {
        const TileId ch = shown[i];
        TabState state{ch == *c.active, dragged == ch};
        ImGui::SetCursorScreenPos(ImVec2(x, bar.Min.y));
        // The tab's id comes from its tile id, so it stays the same when tabs are reordered.
        const ImGuiID item_id = ImGui::GetCurrentWindow()->GetID(static_cast<int>(ch.value));
        TabResponse r = b.tab_ui(ctx, bar, item_id, ch, state);
        rects.push_back(r.rect);
        // Each tab starts where the previous one ended.
        x = r.rect.Max.x;
        if (r.clicked) {
            c.active = ch;
            focus = tid;
        }
        // A drag starts only after the held tab moves more than 4 pixels, so a plain click only
        // selects.
        if (r.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 4.0f)) dragged = ch;
        if (dragged == ch) dragged_index = i;
    }
    ImGui::PopClipRect();

    // starts and ends are in row coordinates, which do not depend on the offset; the scroll
    // buttons and the reveal step both use them.
    std::vector<float> starts, ends;
    size_t active_index = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
        starts.push_back(rects[i].Min.x - row_x);
        ends.push_back(rects[i].Max.x - row_x);
        if (shown[i] == *c.active) active_index = i;
    }
    scroll.content_width = ends.empty() ? 0.0f : ends.back();
    if (overflow) tab_scroll_buttons(ctx, scroll, bar, starts, ends, row_w);
    // A newly active tab, a new tab or a resized bar brings the active tab into view.
    if (scroll.revealed != c.active || scroll.tab_count != shown.size() || scroll.bar_width != bar.GetWidth()) {
        const float before = scroll.offset;
        const bool now_overflows = scroll.content_width > bar.GetWidth() + 0.5f;
        const float reveal_w = now_overflows ? bar.GetWidth() - 2 * std::min(kTabScrollButtonWidth, bar.GetWidth() / 4)
                                             : bar.GetWidth();
        if (!now_overflows) {
            scroll.offset = 0;
        } else if (!starts.empty()) {
            if (ends[active_index] > scroll.offset + reveal_w) scroll.offset = ends[active_index] - reveal_w;
            if (starts[active_index] < scroll.offset) scroll.offset = starts[active_index];
        }
        scroll.offset = std::clamp(scroll.offset, 0.0f, std::max(scroll.content_width - reveal_w, 0.0f));
        scroll.revealed = c.active;
        scroll.tab_count = shown.size();
        scroll.bar_width = bar.GetWidth();
        // The frame was drawn with the old offset or layout, so another frame is requested.
        if (scroll.offset != before || now_overflows != overflow) ctx.request_repaint();
    }

    if (dragged_index) {
        const float mx = ImGui::GetIO().MousePos.x;
        // target is the drop index among the other tabs: the count of those whose centre lies left
        // of the mouse. For example, moving past the centres of two other tabs gives 2.
        size_t target = 0;
        for (size_t i = 0; i < rects.size(); ++i)
            if (i != *dragged_index && rects[i].GetCenter().x < mx) ++target;
        const ImRect& dr = rects[*dragged_index];
        // While the button is held, a preview follows the mouse on the foreground list; the drop
        // happens on the frame the button is released.
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            const float w = dr.GetWidth();
            const ImVec2 pmin(mx - w * 0.5f, dr.Min.y), pmax(mx + w * 0.5f, dr.Max.y);
            ImDrawList* fg = ImGui::GetForegroundDrawList();
            fg->AddRectFilled(pmin, pmax, to_u32(b.drag_preview_color(v)));
            const RichText title = b.tab_title(shown[*dragged_index]);
            const ImVec2 ts = ImGui::CalcTextSize(title.text.c_str());
            fg->AddText(ImVec2(pmin.x + (w - ts.x) * 0.5f, pmin.y + (dr.GetHeight() - ts.y) * 0.5f),
                        to_u32(v.widgets.active.fg_stroke.color), title.text.c_str());
        } else {
            // Positions among the shown tabs map onto the full child list, hidden tabs keeping their place.
            auto from = std::find(c.children.begin(), c.children.end(), shown[*dragged_index]) - c.children.begin();
            size_t to_full = c.children.size();
            std::vector<TileId> others;
            for (size_t i = 0; i < shown.size(); ++i)
                if (i != *dragged_index) others.push_back(shown[i]);
            // Example: children [A,H,B,C] with H hidden and A dropped after B gives target 1.
            // others[1] is C at full index 3, which drops to 2 because A comes before it, so the
            // move yields [H,B,A,C]. A target past the last of the others means the end.
            if (target < others.size()) {
                to_full = std::find(c.children.begin(), c.children.end(), others[target]) - c.children.begin();
                if (static_cast<size_t>(from) < to_full) --to_full;
            } else {
                to_full = c.children.size() - 1;
            }
            move_child(c, static_cast<size_t>(from), to_full);
            c.active = shown[*dragged_index];
            focus = tid;
            dragged.reset();
        }
    }

    // Only the active tab's tile is drawn, filling the space under the bar.
    const ImRect body(ImVec2(rect.Min.x, bar.Max.y), rect.Max);
    draw_tile(b, ctx, *c.active, body);
}

// Draws the two arrow buttons at the ends of the bar. ImGuiButtonFlags_Repeat makes a held press
// repeat the step.
void TreeCore::tab_scroll_buttons(Context& ctx, TabRowScroll& s, const ImRect& bar, const std::vector<float>& starts,
                                  const std::vector<float>& ends, float row_width) {
    const Visuals& v = ctx.style().visuals;
    const float w = std::min(kTabScrollButtonWidth, bar.GetWidth() / 4);
    const float max_offset = std::max(s.content_width - row_width, 0.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int side = 0; side < 2; ++side) {
        const bool left = side == 0;
        const ImRect r = left ? ImRect(bar.Min, ImVec2(bar.Min.x + w, bar.Max.y))
                              : ImRect(ImVec2(bar.Max.x - w, bar.Min.y), bar.Max);
        // Left is enabled while the row is scrolled away from its start, and right while it is
        // short of the maximum, each with half a point of tolerance.
        const bool enabled = left ? s.offset > 0.5f : s.offset < max_offset - 0.5f;
        const ImGuiID id = ImGui::GetID(left ? "tab_scroll_left" : "tab_scroll_right");
        ImGui::SetCursorScreenPos(r.Min);
        // ItemSize and ItemAdd register the rectangle as an item, which ButtonBehavior needs to
        // track hover and press.
        ImGui::ItemSize(r);
        bool hovered = false, held = false, pressed = false;
        if (ImGui::ItemAdd(r, id))
            pressed = ImGui::ButtonBehavior(r, id, &hovered, &held, ImGuiButtonFlags_Repeat);
        const WidgetVisuals& wv = !enabled ? v.widgets.noninteractive
                                  : held   ? v.widgets.active
                                  : hovered ? v.widgets.hovered
                                            : v.widgets.inactive;
        // An idle arrow is filled with the default bar colour rather than the behaviour's own.
        dl->AddRectFilled(r.Min, r.Max, to_u32(enabled && (hovered || held) ? wv.bg_fill : default_tab_bar_color(v)));
        Color32 fg = wv.fg_stroke.color;
        // A disabled arrow is drawn at a third of its alpha.
        if (!enabled) fg.a = static_cast<uint8_t>(fg.a / 3);
        const float size = std::min(r.GetWidth(), r.GetHeight()) * 0.4f;
        const ImVec2 c = r.GetCenter();
        // The triangle's tip points towards the side it scrolls.
        const float dx = left ? -size * 0.5f : size * 0.5f;
        dl->AddTriangleFilled(ImVec2(c.x + dx, c.y), ImVec2(c.x - dx, c.y - size * 0.6f),
                              ImVec2(c.x - dx, c.y + size * 0.6f), to_u32(fg));
        if (!pressed || !enabled) continue;
        // One press shows the next tab that is cut or hidden on that side whole.
        if (left) {
            float target = 0;
            for (size_t i = starts.size(); i-- > 0;)
                if (starts[i] < s.offset - 0.5f) {
                    target = starts[i];
                    break;
                }
            s.offset = target;
        } else {
            float target = max_offset;
            for (size_t i = 0; i < ends.size(); ++i)
                if (ends[i] > s.offset + row_width + 0.5f) {
                    target = ends[i] - row_width;
                    break;
                }
            s.offset = std::min(target, max_offset);
        }
        ctx.request_repaint();
    }
}

// Splits the length, minus 4-point gaps, among the visible children by share. Example: a width of
// 404 and shares 1 and 3 leave 400 after one gap, which gives 100 and 300.
void TreeCore::draw_linear(ErasedBehavior& b, Context& ctx, TileId, Container& c, const ImRect& rect) {
    std::vector<TileId> shown;
    float total = 0;
    for (TileId ch : c.children)
        if (store.is_visible(ch)) {
            shown.push_back(ch);
            total += c.share_of(ch);
        }
    if (shown.empty() || total <= 0) return;
    const bool horizontal = c.kind == ContainerKind::Horizontal;
    constexpr float kGap = 4.0f;
    const float length = (horizontal ? rect.GetWidth() : rect.GetHeight()) - kGap * float(shown.size() - 1);
    float pos = horizontal ? rect.Min.x : rect.Min.y;
    for (size_t i = 0; i < shown.size(); ++i) {
        const float len = std::max(0.0f, length * c.share_of(shown[i]) / total);
        ImRect r = horizontal ? ImRect(ImVec2(pos, rect.Min.y), ImVec2(pos + len, rect.Max.y))
                              : ImRect(ImVec2(rect.Min.x, pos), ImVec2(rect.Max.x, pos + len));
        draw_tile(b, ctx, shown[i], r);
        pos += len;
        if (i + 1 == shown.size()) break;
        // The gap between two children is a splitter that moves share from one to the other.
        const ImRect gap = horizontal ? ImRect(ImVec2(pos, rect.Min.y), ImVec2(pos + kGap, rect.Max.y))
                                      : ImRect(ImVec2(rect.Min.x, pos), ImVec2(rect.Max.x, pos + kGap));
        ImGui::SetCursorScreenPos(gap.Min);
        ImGui::PushID(static_cast<int>(i));
        ImGui::InvisibleButton("splitter", ImVec2(std::max(gap.GetWidth(), 1.0f), std::max(gap.GetHeight(), 1.0f)));
        ImGui::PopID();
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
        // The pixel delta is turned into share units. For example, with total 4 and length 400, a
        // 20-pixel drag moves 0.2. The clamp keeps both neighbours at 5% of the total or more, and
        // zero shares count as 1 before the move.
        if (ImGui::IsItemActive() && length > 0) {
            const float delta = horizontal ? ImGui::GetIO().MouseDelta.x : ImGui::GetIO().MouseDelta.y;
            const float ds = delta / length * total;
            float& a = c.shares[shown[i]];
            float& bs = c.shares[shown[i + 1]];
            if (a == 0) a = 1.0f;
            if (bs == 0) bs = 1.0f;
            const float min_share = total * 0.05f;
            const float moved = std::clamp(ds, min_share - a, bs - min_share);
            a += moved;
            bs -= moved;
        }
        pos += kGap;
    }
}

void TreeCore::draw_grid(ErasedBehavior& b, Context& ctx, Container& c, const ImRect& rect) {
    std::vector<TileId> shown;
    for (TileId ch : c.children)
        if (store.is_visible(ch)) shown.push_back(ch);
    if (shown.empty()) return;
    // Columns are the rounded-up square root of the count, and rows are filled left to right. For
    // example, 5 tiles give 3 columns and 2 rows.
    const size_t cols = static_cast<size_t>(std::ceil(std::sqrt(double(shown.size()))));
    const size_t rows = (shown.size() + cols - 1) / cols;
    const float w = rect.GetWidth() / float(cols), h = rect.GetHeight() / float(rows);
    for (size_t i = 0; i < shown.size(); ++i) {
        const float x = rect.Min.x + w * float(i % cols), y = rect.Min.y + h * float(i / cols);
        draw_tile(b, ctx, shown[i], ImRect(ImVec2(x, y), ImVec2(x + w, y + h)));
    }
}

// Each pane gets a padding-free, backgroundless child window keyed by its tile id. EndChild runs
// even when BeginChild returns false, as ImGui requires.
void TreeCore::draw_pane(ErasedBehavior& b, Context& ctx, TileId tid, const ImRect& rect) {
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const bool open = ImGui::BeginChild(ImGui::GetCurrentWindow()->GetID(static_cast<int>(tid.value)), rect.GetSize(),
                                        false, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    if (open) b.pane_ui(ctx, tid);
    ImGui::EndChild();
}

Color32 default_tab_bar_color(const Visuals& v) {
    return v.extreme_bg_color;
}

// The selection fill at half alpha.
Color32 default_drag_preview_color(const Visuals& v) {
    Color32 c = v.selection.bg_fill;
    c.a = 128;
    return c;
}

// A tab spans its title plus 8 points on each side and reaches the bar's bottom. Pressing on click
// rather than release lets the same press select the tab and start a drag. A dragged tab draws
// only its title, leaving the fill to the floating preview.
TabResponse default_tab_ui(Context& ctx, ErasedBehavior& b, const ImRect& bar, ImGuiID id, TileId tile,
                           TabState state) {
    const Visuals& v = ctx.style().visuals;
    const RichText title = b.tab_title(tile);
    ImGui::PushFont(ctx.text_style_font(TextStyle::Button));
    const ImVec2 ts = ImGui::CalcTextSize(title.text.c_str());
    const ImVec2 min = ImGui::GetCursorScreenPos();
    TabResponse r;
    r.rect = ImRect(min, ImVec2(min.x + ts.x + 16.0f, bar.Max.y));
    ImGui::ItemSize(r.rect);
    if (ImGui::ItemAdd(r.rect, id)) {
        r.clicked = ImGui::ButtonBehavior(r.rect, id, &r.hovered, &r.held, ImGuiButtonFlags_PressedOnClick);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (!state.is_being_dragged) {
            dl->AddRectFilled(r.rect.Min, r.rect.Max, to_u32(b.tab_bg_color(v, tile, state)));
            if (auto s = b.tab_outline(v, tile, state))
                dl->AddRect(r.rect.Min, r.rect.Max, to_u32(s->color), 0, 0, s->width);
        }
        const Color32 fg =
            title.color ? *title.color
                        : (state.active ? v.widgets.active.fg_stroke.color : v.widgets.noninteractive.fg_stroke.color);
        dl->AddText(ImVec2(r.rect.Min.x + 8.0f, r.rect.Min.y + (r.rect.GetHeight() - ts.y) * 0.5f), to_u32(fg),
                    title.text.c_str());
    }
    ImGui::PopFont();
    return r;
}

}  // namespace trelvan::kit::tiles
