/*
 * Checks that an address is an http or https one without control characters, then hands it either
 * to a replaceable opener kept in a mutex-guarded static or to the desktop, where xdg-open is
 * spawned directly and GTK's URI launcher is the fallback. The link widget reserves an invisible
 * button the size of the text, draws the text over it and underlines it while hovered.
 */
#include "kit/open_url.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/base/logging.hpp"
#include "kit/gtk_api.hpp"

// The process's environment, passed on to the spawned xdg-open.
extern char** environ;

namespace trelvan::kit {
namespace {

auto logger() {
    return logging::get("trelvan::open_url");
}

// Function-local statics, built on first use; the mutex guards every read and write of the opener.
std::mutex& opener_mutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& opener() {
    static std::function<void(const std::string&)> f;
    return f;
}

bool is_web_address(const std::string& url) {
    const auto starts = [&](const char* p) { return url.rfind(p, 0) == 0; };
    if (!starts("https://") && !starts("http://")) return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool spawn_xdg_open(const std::string& url) {
    std::string program = "xdg-open";
    // A leading "-" could never reach it (the address starts with the scheme), so the argument is the address.
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // Reaped off the UI thread so no zombie is left behind.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

void desktop_open(const std::string& url) {
    if (spawn_xdg_open(url)) return;
    GError* error = nullptr;
    const GtkApi* gtk = gtk_api();
    if (gtk && gtk->init_check(nullptr, nullptr) &&
        gtk->show_uri_on_window(nullptr, url.c_str(), GDK_CURRENT_TIME, &error))
        return;
    SPDLOG_LOGGER_ERROR(logger(), "Failed to open '{}': {}", url,
                        error ? error->message : "xdg-open could not be started");
    // error is set only by GTK's call, so gtk is non-null whenever it is freed here.
    if (error) gtk->error_free(error);
}

}  // namespace

void open_url(const std::string& url) {
    if (!is_web_address(url)) {
        SPDLOG_LOGGER_WARN(logger(), "Not opening '{}': not a web address", url);
        return;
    }
    // The opener is copied under the lock and called outside it, so an opener that calls
    // set_url_opener does not deadlock on the non-recursive mutex.
    std::function<void(const std::string&)> f;
    {
        std::lock_guard lock(opener_mutex());
        f = opener();
    }
    if (f)
        f(url);
    else
        desktop_open(url);
}

void set_url_opener(std::function<void(const std::string&)> f) {
    std::lock_guard lock(opener_mutex());
    opener() = std::move(f);
}

bool link(Context& ctx, const RichText& text) {
    // An explicit font wins over a text style; with neither, the current font is used.
    ImFont* font = text.font ? ctx.font(*text.font) : text.text_style ? ctx.text_style_font(*text.text_style) : nullptr;
    if (font) ImGui::PushFont(font);
    const ImVec2 size = ImGui::CalcTextSize(text.text.c_str(), text.text.c_str() + text.text.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(("##link_" + text.text).c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    const ImU32 col = to_u32(text.color.value_or(ctx.style().visuals.hyperlink_color));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(at, col, text.text.c_str(), text.text.c_str() + text.text.size());
    if (hovered) {
        // One pixel above the text's lower edge.
        dl->AddLine(ImVec2(at.x, at.y + size.y - 1), ImVec2(at.x + size.x, at.y + size.y - 1), col);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (font) ImGui::PopFont();
    return clicked;
}

}  // namespace trelvan::kit
