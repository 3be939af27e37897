#include "kit/popups.hpp"

#include <cfloat>

#include <imgui_internal.h>

#include "kit/context.hpp"

namespace trelvan::kit {
namespace {

// The toolkit reads the padding when the window begins, so it is pushed for that call alone.
template <class Begin>
auto with_menu_margin(Begin begin) {
    const Context* ctx = Context::current();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ctx ? ctx->style().spacing.menu_margin : ImGui::GetStyle().WindowPadding);
    const auto r = begin();
    ImGui::PopStyleVar();
    return r;
}

}  // namespace

bool begin_popup(const char* id, ImGuiWindowFlags flags) {
    return with_menu_margin([&] { return ImGui::BeginPopup(id, flags); });
}

bool begin_popup(ImGuiID id, ImGuiWindowFlags flags) {
    return with_menu_margin([&] { return ImGui::BeginPopupEx(id, flags); });
}

bool begin_popup_context_item(const char* id) {
    return with_menu_margin([&] { return ImGui::BeginPopupContextItem(id); });
}

bool begin_menu(const char* label) {
    return with_menu_margin([&] { return ImGui::BeginMenu(label); });
}

bool begin_combo(const char* label, const char* preview) {
    return with_menu_margin([&] { return ImGui::BeginCombo(label, preview); });
}

void begin_tooltip() {
    with_menu_margin([] {
        ImGui::BeginTooltip();
        return true;
    });
}

void hover_text(const char* text) {
    if (!ImGui::IsItemHovered()) return;
    begin_tooltip();
    ImGui::TextUnformatted(text);
    ImGui::EndTooltip();
}

bool close_popup_on_escape() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const int escape = g.IO.KeyMap[ImGuiKey_Escape];
    if (g.OpenPopupStack.Size == 0 || escape < 0 || !ImGui::IsKeyPressed(escape, false)) return false;
    if (g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId) return false;
    ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
    // Held from now on, so the window below does not take the same press as its own close.
    g.IO.KeysDownDuration[escape] = FLT_MIN;
    return true;
}

}  // namespace trelvan::kit
