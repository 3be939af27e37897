/*
 * Lays out items one below another, each centred in the width that was free when the column was
 * made. The constructor pushes an ID scope and records the cursor's x and the available width.
 * Each item measures its own text and moves the cursor before drawing. The destructor pops the ID,
 * so a column must end inside the window that created it.
 */
#include "shell/window_layout.hpp"

#include <algorithm>

#include <imgui.h>

#include "kit/open_url.hpp"
#include "kit/widgets.hpp"

namespace trelvan::shell {

CentredColumn::CentredColumn(const char* id) {
    ImGui::PushID(id);
    left_ = ImGui::GetCursorPosX();
    width_ = ImGui::GetContentRegionAvail().x;
}

CentredColumn::~CentredColumn() {
    ImGui::PopID();
}

void CentredColumn::centre(float width) const {
    // For example, with `width_` 300 and a 100-wide text, the cursor goes to `left_ + 100`. Text
    // wider than the column is clamped to `left_` and overflows to the right.
    ImGui::SetCursorPosX(left_ + std::max(0.0f, (width_ - width) * 0.5f));
}

void CentredColumn::heading(kit::Context& ctx, const std::string& text) {
    label(ctx, text, kit::TextStyle::Heading);
}

void CentredColumn::label(kit::Context& ctx, const std::string& text, kit::TextStyle style) {
    const kit::RichText t = kit::RichText(text).with_style(style);
    centre(kit::text_width(ctx, t));
    kit::label(ctx, t);
}

bool CentredColumn::link(kit::Context& ctx, const std::string& text) {
    // The link is measured with the same unstyled `RichText` it is drawn with, so the centring
    // matches what is drawn.
    centre(kit::text_width(ctx, kit::RichText(text)));
    return kit::link(ctx, kit::RichText(text));
}

}  // namespace trelvan::shell
