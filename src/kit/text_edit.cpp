/*
 * Binds a toolkit single-line text edit straight to a `std::string`: the toolkit edits the
 * string's own buffer, and the resize callback grows the string and hands back its new buffer.
 */
#include "kit/text_edit.hpp"

#include <imgui.h>

namespace trelvan::kit {
namespace {

// Grows the bound string when the toolkit needs a bigger buffer.
int resize_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        // `BufTextLen` is the length the toolkit needs; resizing may move the buffer, so `Buf` is
        // pointed at the new one.
        s->resize(size_t(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

}  // namespace

bool text_edit_singleline(const char* id, std::string& text, const char* hint, float width) {
    // `-FLT_MIN` is the toolkit's value for reaching the right edge of the available space.
    ImGui::SetNextItemWidth(width < 0 ? -FLT_MIN : width);
    return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                    resize_string, &text);
}

}  // namespace trelvan::kit
