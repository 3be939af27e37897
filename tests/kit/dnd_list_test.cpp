/*
 * Tests dnd_list, a reorderable list whose rows are dragged by a handle, using the ImGui harness
 * and a 400 by 400 host window. The fixture's frame() draws the list of Entry values and records
 * where each non-inert row drew its handle and check box. It also counts inert rows and finished
 * drags, and applies the response to the list. drag() presses, moves in four steps and releases,
 * so tests aim at the rectangles recorded in the previous frame.
 */
#include "kit/dnd_list.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/imgui_harness.hpp"

namespace trelvan::kit {
namespace {

// offered controls whether a row may be dragged; on holds the check box state.
struct Entry {
    std::string name;
    bool on = false;
    bool offered = true;
};

// A list in a window at the origin; remembers where each entry's handle and check box were drawn.
class DndListTest : public ::testing::Test {
protected:
    void frame() {
        // Cleared each frame, so the maps hold only this frame's rows.
        handles_.clear();
        boxes_.clear();
        inert_rows_ = 0;
        h_.frame([&](Context& ctx) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 400));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            const DndResponse r = dnd_list(
                ctx, "list", list_.size(), [&](size_t i) { return list_[i].offered; },
                [&](size_t i) { return list_[i].name; },
                [&](size_t i, DndRow& row) {
                    row.handle(ctx, RichText("=="));
                    if (!row.inert())
                        handles_[list_[i].name] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                    bool on = list_[i].on;
                    // A tick in an inert row is not stored back.
                    if (ImGui::Checkbox(list_[i].name.c_str(), &on) && !row.inert()) list_[i].on = on;
                    if (row.inert())
                        ++inert_rows_;
                    else
                        boxes_[list_[i].name] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                });
            if (r.drag_ended) ++ended_;
            // apply reorders list_ in place when a drop moved a row.
            r.apply(list_);
            ImGui::End();
        });
    }
    // Presses at `from`, moves in steps to `to`, releases there.
    void drag(ImVec2 from, ImVec2 to, bool release = true) {
        h_.mouse_move(from.x, from.y);
        frame();
        h_.mouse_button(0, true);
        frame();
        for (int step = 1; step <= 4; ++step) {
            h_.mouse_move(from.x + (to.x - from.x) * float(step) / 4, from.y + (to.y - from.y) * float(step) / 4);
            frame();
        }
        if (!release) return;
        h_.mouse_button(0, false);
        // Two frames after the release let the drop finish and the list be drawn in its new order.
        frame();
        frame();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : list_) out.push_back(e.name);
        return out;
    }

    testing::ImGuiHarness h_;
    // "b" is not offered, so no handle is recorded for it and it keeps its place among the other
    // moves.
    std::vector<Entry> list_{{"a"}, {"b", false, false}, {"c"}, {"d"}};
    std::map<std::string, ImRect> handles_, boxes_;
    int inert_rows_ = 0;
    int ended_ = 0;
};

TEST_F(DndListTest, ARowDraggedByItsHandleLandsWhereItIsDropped) {
    frame();
    ASSERT_EQ(handles_.size(), 3u);  // "b" is not offered
    EXPECT_FALSE(handles_.count("b"));
    const ImVec2 from = handles_["d"].GetCenter();
    // Dropping 4 pixels above a's handle puts d first.
    drag(from, ImVec2(from.x, handles_["a"].Min.y - 4));
    // Positions count every entry: "b" keeps its place after "a".
    EXPECT_EQ(names(), (std::vector<std::string>{"d", "a", "b", "c"}));
    EXPECT_EQ(ended_, 1);

    frame();
    const ImVec2 back = handles_["d"].GetCenter();
    drag(back, ImVec2(back.x, handles_["c"].Max.y + 30));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(DndListTest, WhileDraggedTheRowIsDrawnAtThePointerAndAsAPlaceholderBothInert) {
    frame();
    const ImVec2 from = handles_["a"].GetCenter();
    const ImVec2 to(from.x + 20, handles_["d"].Max.y + 4);
    drag(from, to, false);
    // While a row is dragged it is drawn twice, as the ghost at the pointer and as the
    // placeholder, and both are inert.
    EXPECT_EQ(inert_rows_, 2);
    EXPECT_FALSE(handles_.count("a"));  // not in its old place
    ImGuiWindow* ghost = ImGui::FindWindowByName("##dnd_ghost_list");
    ASSERT_NE(ghost, nullptr);
    EXPECT_TRUE(ghost->Active);
    // The ghost window, named from the list id, moves with the pointer and keeps the offset at
    // which the handle was grabbed.
    EXPECT_NEAR(ghost->Pos.x, to.x - (from.x - 8), 8);  // follows the pointer, keeping the grab point
    // Releasing over another row's check box changes nothing but the order.
    h_.mouse_move(boxes_["d"].GetCenter().x, boxes_["d"].GetCenter().y + 2 * boxes_["d"].GetHeight());
    frame();
    h_.mouse_button(0, false);
    frame();
    frame();
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "d", "a"}));
    // The release over d's row ticks no box.
    for (const auto& e : list_) EXPECT_FALSE(e.on) << e.name;
    EXPECT_EQ(inert_rows_, 0);
}

TEST_F(DndListTest, OnlyTheHandleDragsAndTheCheckBoxStillTicks) {
    frame();
    const ImVec2 box = boxes_["c"].GetCenter();
    // A press on the check box starts no drag, so the order and the count of finished drags stay
    // unchanged.
    drag(box, ImVec2(box.x, handles_["a"].Min.y - 4));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(ended_, 0);
    // The click runs with an empty UI, so it touches no check box.
    h_.click(box.x, box.y, [&](Context&) {});
    frame();
    // A press and release in place on c's box ticks it.
    drag(box, box);
    EXPECT_TRUE(list_[2].on);
    EXPECT_EQ(ended_, 0);
}

TEST_F(DndListTest, ADropInItsOwnPlaceEndsTheDragWithoutAMove) {
    frame();
    const ImVec2 from = handles_["c"].GetCenter();
    // A small move that stays in the row's own place ends the drag, which counts as finished, but
    // leaves the order as it was.
    drag(from, ImVec2(from.x + 30, from.y + 1));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(ended_, 1);
}

}  // namespace
}  // namespace trelvan::kit
