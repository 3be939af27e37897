#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "kit/context.hpp"
#include "kit/widgets.hpp"

namespace trelvan::kit {

// What a row of a drag-and-drop list draws. While a row is drawn `inert` (the copy at the pointer and the
// placeholder where it would land) its widgets must change nothing: the owner draws them over copies.
class DndRow {
public:
    // The row's drag handle: the only place the row can be dragged from.
    void handle(Context& ctx, const RichText& text);
    bool inert() const { return inert_; }

private:
    friend struct DndListAccess;
    bool inert_ = false;
    bool pressed_ = false;
    unsigned int id_ = 0;
};

// What a drawing of the list did.
struct DndResponse {
    // A drag ended in this drawing (over a new place or not).
    bool drag_ended = false;
    // The entry at `from` goes to `to`: take it out, then insert it at `to` of the shortened list.
    std::optional<std::pair<size_t, size_t>> moved;

    // Applies `moved` to the list the rows were drawn from.
    template <class List>
    void apply(List& list) const {
        if (!moved) return;
        auto item = std::move(list[moved->first]);
        list.erase(list.begin() + std::ptrdiff_t(moved->first));
        list.insert(list.begin() + std::ptrdiff_t(moved->second), std::move(item));
    }
};

// A vertical list of `count` entries that the user reorders by dragging a row's handle. `offered(i)` tells
// whether entry i is drawn (an entry not drawn keeps its place); `identity(i)` names an entry across drawings;
// `row(i, r)` draws entry i on one horizontal row, calling `r.handle` first. Positions count every entry.
DndResponse dnd_list(Context& ctx, const char* id, size_t count, const std::function<bool(size_t)>& offered,
                     const std::function<std::string(size_t)>& identity,
                     const std::function<void(size_t, DndRow&)>& row);

}  // namespace trelvan::kit
