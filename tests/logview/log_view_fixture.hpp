#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/style.hpp"
#include "app/util.hpp"
#include "logview/log_view.hpp"
#include "logview/log_view_wrapper.hpp"
#include "support/draw_probe.hpp"
#include "support/imgui_harness.hpp"
#include "support/wait.hpp"

namespace trelvan::logview {

// A file tab over a real file of 500 lines ("line 0" to "line 499"), drawn in a 1000 x 500 window at the origin
// with the program's fonts and style, its reader and worker running.
class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::style::setup_fonts(h_.ctx);
        app::style::setup_styles(h_.ctx, kit::Theme::Dark);
        path_ = std::filesystem::temp_directory_path() /
                ("trelvan_log_view_" + std::to_string(::getpid()) +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
        std::ofstream out(path_);
        for (int i = 0; i < 500; ++i) out << "2024-01-01T00:00:00Z line " << i << "\n";
    }
    void TearDown() override { std::filesystem::remove(path_); }

    void frame() {
        h_.frame([&](kit::Context& ctx) { draw(ctx); });
    }
    void draw(kit::Context& ctx) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 500));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        wrapper_.show(ctx, app_ctx_);
        ImGui::End();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Draws until the reader and worker have delivered every line of the file.
    void load() {
        wrapper_.load_file_logs(h_.ctx, path_, {}, app_ctx_);
        for (int i = 0; i < 500 && LogView::get_row_count(view()->log_stream) < 500; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(LogView::get_row_count(view()->log_stream), 500u);
        frame();
        frame();
    }
    app::Cell<LogView>::Ref<LogView> view() { return wrapper_.log_view->borrow(); }
    SharedSearchSvc svc() { return view()->log_stream->search_svc; }

    // Clicks the centre of a rectangle of the last frame.
    void click(const ImRect& r, int button = 0) {
        h_.mouse_move(r.GetCenter().x, r.GetCenter().y);
        frame();
        h_.mouse_button(button, true);
        frame();
        h_.mouse_button(button, false);
        frame();
    }
    // The places of an icon glyph (family "phosphor", size 14) drawn in the last frame.
    std::vector<ImRect> icons(char32_t glyph, const ImGuiWindow* window = nullptr) {
        return testing::drawn_glyphs(h_.ctx.font(*app::util::icon(glyph).font), ImWchar(glyph), window);
    }
    void click_icon(char32_t glyph, const ImGuiWindow* window = nullptr) {
        auto found = icons(glyph, window);
        ASSERT_FALSE(found.empty()) << "icon U+" << std::hex << uint32_t(glyph) << " is not drawn";
        click(found.front());
    }

    testing::ImGuiHarness h_;
    app::AppCtx app_ctx_{KubeSvc(), std::make_shared<app::ConfigCell>(AppConfig{})};
    LogViewWrapper wrapper_{app_ctx_, LogType::File};
    std::filesystem::path path_;
};

}  // namespace trelvan::logview
