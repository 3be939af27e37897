#pragma once

// The application object on the headless harness with the test server as the maker's site: a data folder of its
// own, no kubeconfig, frames, clicks on drawn texts and the addresses the program asked to open.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/storage.hpp"
#include "kit/open_url.hpp"
#include "shell/main.hpp"
#include "support/imgui_harness.hpp"
#include "support/test_api_server.hpp"
#include "support/text_probe.hpp"

namespace trelvan::test {

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("trelvan_shell_" + std::to_string(::getpid()) +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        setenv("KUBECONFIG", (dir_ / "missing-kubeconfig").c_str(), 1);
        store_ = storage::Storage::open(dir_);
        kit::set_url_opener([this](const std::string& url) { opened_.push_back(url); });
    }
    void TearDown() override {
        kit::set_url_opener({});
        unsetenv("KUBECONFIG");
        std::filesystem::remove_all(dir_);
    }

    Site site() const { return Site{server_.url(), server_.ca_path()}; }
    // A version file whose `current` is `version`, with `msg` when given.
    void publish(const std::string& version, const std::string& msg = {}) {
        std::string body = "current = \"" + version + "\"\n";
        if (!msg.empty()) body += "msg = \"" + msg + "\"\n";
        server_.set({{"version", {{"body", body}}}});
    }
    std::unique_ptr<shell::Pelmo> create() {
        kit::CreationContext cc{h_.ctx, store_};
        auto p = shell::Pelmo::create(cc, std::nullopt, site());
        if (p) p->log_main_view->pick_file = [this] {
            ++picks_;
            return std::optional<std::filesystem::path>();
        };
        return p;
    }
    void frame(shell::Pelmo& p) {
        // The context turns the pointer from pixels into points at each frame's start.
        h_.mouse_move(pointer_.x * h_.ctx.pixels_per_point(), pointer_.y * h_.ctx.pixels_per_point());
        h_.begin();
        kit::Frame f(store_);
        p.update(h_.ctx, f);
        h_.end();
        // A save the frame asked for, as the window shell makes it; the next frame sees how the write ended.
        if (f.take_save_request()) {
            p.save(*store_);
            store_->flush();
            store_->wait_for_writes();
        }
    }
    void frames(shell::Pelmo& p, int n) {
        for (int i = 0; i < n; ++i) frame(p);
    }
    // Clicks where `text` was drawn in the last frame; false (and a failure) when it was not drawn.
    bool click_text(shell::Pelmo& p, const std::string& text) {
        const auto at = place_of(text);
        if (at) click_at(p, *at);
        return at.has_value();
    }
    // Where `text` was drawn in the last frame; nullopt (and a failure) when it was not drawn.
    std::optional<ImVec2> place_of(const std::string& text) {
        const auto at = testing::text_position(text);
        if (!at) ADD_FAILURE() << "'" << text << "' not drawn in:\n" << testing::drawn_text().text;
        return at;
    }
    // `at` in points, as the draw data has it.
    void click_at(shell::Pelmo& p, ImVec2 at) {
        pointer_ = at;
        frame(p);
        h_.mouse_button(0, true);
        frame(p);
        h_.mouse_button(0, false);
        frame(p);
        frame(p);
    }
    // The frames the window's loop draws without input after the last one: those asked for, until the UI is
    // still or the window is to close. Returns how many.
    int idle(shell::Pelmo& p, int max = 60) {
        int n = 0;
        while (n < max && !h_.ctx.close_requested() && h_.ctx.repainter().take_request()) {
            frame(p);
            ++n;
        }
        return n;
    }
    // Input reaching the window: its frame, one more, then those the loop draws without input.
    void input_frames(shell::Pelmo& p) {
        frame(p);
        frame(p);
        idle(p);
    }
    // A click as a person or a tool makes it: the pointer comes to rest on `text`, then the press and the
    // release arrive between two frames (the window sees the button down in one frame, up in the next).
    bool quick_click(shell::Pelmo& p, const std::string& text) {
        const auto at = place_of(text);
        if (!at) return false;
        pointer_ = *at;
        input_frames(p);
        h_.mouse_button(0, true);
        frame(p);
        h_.mouse_button(0, false);
        frame(p);
        idle(p);
        return true;
    }
    bool drawn(const std::string& text) { return testing::text_drawn(text); }
    std::string screen() { return testing::drawn_text().text; }
    // Requests for the version file the server has seen.
    int version_requests() {
        int n = 0;
        for (const auto& r : server_.requests())
            if (r["path"] == "/static/version.toml") ++n;
        return n;
    }
    // Waits for the start-up check to answer and draws the frames that show it.
    void settle(shell::Pelmo& p) {
        ASSERT_TRUE(p.update_notifier);
        ASSERT_TRUE(p.update_notifier->version.wait_for(std::chrono::seconds(20)));
        frames(p, 3);
    }

    TestApiServer server_;
    std::filesystem::path dir_;
    std::shared_ptr<storage::Storage> store_;
    testing::ImGuiHarness h_;
    std::vector<std::string> opened_;
    int picks_ = 0;
    ImVec2 pointer_{-100, -100};
};

}  // namespace trelvan::test
