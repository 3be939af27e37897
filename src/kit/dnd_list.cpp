/*
 * Draws a list whose rows the user can reorder by dragging a handle, and reports the move once the
 * button is released. Per-list drag state lives in a static map keyed by the toolkit context and
 * the list's id, so a drag survives from one drawing to the next. Each drawing identifies entries
 * by hashing their identity strings. It leaves the dragged entry out, draws an inert placeholder
 * where it would land, and shows an inert copy that follows the pointer. Row heights measured in
 * one drawing set the drop thresholds of the next.
 */
#include "kit/dnd_list.hpp"

#include <map>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace trelvan::kit {

struct DndListAccess {
    // Builds rows and reads their press flag for dnd_list; the placeholder and ghost rows are made
    // inert, so their handles take no input.
    static DndRow make(bool inert, unsigned int id) {
        DndRow r;
        r.inert_ = inert;
        r.id_ = id;
        return r;
    }
    static bool pressed(const DndRow& r) { return r.pressed_; }
};

namespace {

// One list's drag between drawings.
struct DragState {
    ImGuiID dragged = 0;               // the dragged entry's identity
    ImGuiID handle = 0;                // the handle that holds the toolkit's active id
    ImVec2 grab{0, 0};                 // the pointer's offset from the row's top left corner
    float height = 0;                  // the dragged row's height
    // Rows not yet measured fall back to the frame height.
    std::map<ImGuiID, float> heights;  // of the rows of the last drawing, by identity
};

std::map<std::pair<ImGuiContext*, ImGuiID>, DragState>& states() {
    static std::map<std::pair<ImGuiContext*, ImGuiID>, DragState> s;
    return s;
}

}  // namespace

void DndRow::handle(Context& ctx, const RichText& text) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    label(ctx, text);
    ImGui::SameLine();
    // Inert rows get no handle, so the placeholder and the ghost can never start a second drag.
    if (inert_) return;
    const ImRect rect(start, ImVec2(ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y));
    const ImGuiID hid = ImGui::GetID("##dnd_handle");
    ImGui::ItemAdd(rect, hid);
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(rect, hid, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
    if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    // A press alone does not start a drag; the pointer must also have moved more than 2 points
    // while the button is held.
    pressed_ = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 2.0f);
    id_ = hid;
}

DndResponse dnd_list(Context& ctx, const char* id, size_t count, const std::function<bool(size_t)>& offered,
                     const std::function<std::string(size_t)>& identity,
                     const std::function<void(size_t, DndRow&)>& row) {
    DndResponse response;
    ImGui::PushID(id);
    const ImGuiID list_id = ImGui::GetID("##dnd_list");
    DragState& state = states()[{ImGui::GetCurrentContext(), list_id}];

    std::vector<ImGuiID> ids(count);
    std::vector<size_t> shown;
    std::optional<size_t> from;
    for (size_t i = 0; i < count; ++i) {
        if (!offered(i)) continue;
        const std::string name = identity(i);
        ids[i] = ImHashStr(name.c_str(), name.size());
        // With duplicate identities only the first match is taken as the dragged entry; the others
        // stay in `shown`.
        if (state.dragged != 0 && ids[i] == state.dragged && !from) {
            from = i;
            continue;
        }
        shown.push_back(i);
    }
    if (state.dragged != 0 && !from) state.dragged = 0;  // the entry went away under the drag
    const bool dragging = state.dragged != 0;
    const bool released = dragging && !ImGui::IsMouseDown(ImGuiMouseButton_Left);
    // The handle's row is not drawn normally while it is dragged, so its active id is kept alive
    // here to stop the toolkit from dropping the drag.
    if (dragging) ImGui::KeepAliveID(state.handle);
    const float pointer_y = ImGui::GetIO().MousePos.y;

    auto draw_row = [&](size_t i, bool inert) -> DndRow {
        ImGui::PushID(int(ids[i]));
        DndRow r = DndListAccess::make(inert, 0);
        ImGui::BeginGroup();
        row(i, r);
        ImGui::EndGroup();
        ImGui::PopID();
        return r;
    };
    auto placeholder = [&] { draw_row(*from, true); };

    std::map<ImGuiID, float> heights;
    std::optional<size_t> slot;  // the place among `shown` the dragged entry would take
    for (size_t k = 0; k < shown.size(); ++k) {
        const size_t i = shown[k];
        if (dragging && !slot) {
            const auto h = state.heights.find(ids[i]);
            const float height = h == state.heights.end() ? ImGui::GetFrameHeight() : h->second;
            // Before this row when the dragged row's centre is nearer the placeholder's centre there than after it.
            const float threshold = ImGui::GetCursorScreenPos().y + (state.height + height) / 2.0f;
            // The dragged row's centre is pointer minus grab offset plus half its height. For
            // example, with the cursor at 100, a dragged height of 20 and a row height of 30, the
            // threshold is 125, so a centre at 120 puts the placeholder before this row.
            if (pointer_y - state.grab.y + state.height / 2.0f < threshold) {
                slot = k;
                placeholder();
            }
        }
        const ImVec2 top = ImGui::GetCursorScreenPos();
        DndRow r = draw_row(i, false);
        heights[ids[i]] = ImGui::GetItemRectMax().y - top.y;
        if (!dragging && DndListAccess::pressed(r)) {
            state.dragged = ids[i];
            // Right after ButtonBehavior took the press, the active id is the handle's.
            state.handle = ImGui::GetActiveID();
            // From where the button went down: the drag starts only once the pointer has moved.
            const ImVec2 pressed_at = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
            state.grab = ImVec2(pressed_at.x - top.x, pressed_at.y - top.y);
            state.height = heights[ids[i]];
        }
    }
    // The pointer is below every row, so the placeholder goes last.
    if (dragging && !slot) {
        slot = shown.size();
        placeholder();
    }
    state.heights = std::move(heights);

    if (dragging) {
        // The dragged row follows the pointer, above every window.
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        ImGui::SetNextWindowPos(ImVec2(mouse.x - state.grab.x, mouse.y - state.grab.y));
        const std::string ghost = std::string("##dnd_ghost_") + id;
        ImGui::Begin(ghost.c_str(), nullptr,
                     ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoDecoration |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
        draw_row(*from, true);
        ImGui::End();
        ctx.request_repaint();
    }

    if (released) {
        response.drag_ended = true;
        const size_t f = *from;
        size_t to = f;
        // Converts the slot among `shown` to an index for "remove f, then insert at to". For
        // example, with [A,B,C,D], f=1 and shown=[0,2,3], slot 2 gives next=3 and to=2, which
        // yields [A,C,B,D].
        if (*slot < shown.size()) {
            const size_t next = shown[*slot];
            to = next > f ? next - 1 : next;
        } else if (!shown.empty()) {
            const size_t last = shown.back();
            to = last > f ? last : last + 1;
        }
        if (to != f) response.moved = std::make_pair(f, to);
        state.dragged = 0;
        // Releases the handle's active id, so the next drawing starts with no drag.
        ImGui::ClearActiveID();
    }
    ImGui::PopID();
    return response;
}

}  // namespace trelvan::kit
