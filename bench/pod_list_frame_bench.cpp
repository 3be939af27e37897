// CPU time of one frame of the pod list (headless, no GPU) in a sidebar-sized region, with 5,000 pods loaded:
// idle with the list in view, scrolled to the middle, while a filter is typed (one character per frame, with
// every shown pod ticked so each keystroke also copies the selection), and sorted by each column both ways.
// The baseline is the same view in the same run with no namespace selected (and, for scale, an empty
// listing). Each frame is timed on its own (thread CPU time); the median and the slowest frame of each case
// are reported with their ratio to the baseline's median. The target is no frame above 16 ms.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/style.hpp"
#include "app/util.hpp"
#include "shell/pod_list_view.hpp"
#include "support/imgui_harness.hpp"

namespace {

using namespace trelvan;

constexpr float kWidth = 400.0f;
constexpr float kHeight = 800.0f;
constexpr size_t kPods = 5000;
constexpr int kFrames = 300;

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

std::vector<PodData> make_pods(size_t n) {
    static const char* services[] = {"api-gateway", "billing",  "checkout", "web-frontend", "search-indexer",
                                     "redis",       "postgres", "worker",   "auth",         "metrics-exporter"};
    const int64_t now = now_utc().secs;
    std::vector<PodData> pods;
    pods.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        PodData p;
        p.name = std::string(services[i % 10]) + "-" + std::to_string(7000 + i * 37 % 9000) + "c9f-" +
                 std::to_string(10000 + i);
        p.namespace_ = "team-" + std::to_string(i % 23);
        if (i % 50 != 0) p.created_at = DateTime{now - int64_t(i * 7919 % 3000000), 0};
        p.containers = {"init", "app", "sidecar"};
        p.state = PodState(i % 5);
        pods.push_back(std::move(p));
    }
    return pods;
}

struct Sidebar {
    testing::ImGuiHarness h{kWidth, kHeight};
    app::AppCtx app_ctx{KubeSvc(1), std::make_shared<app::ConfigCell>(AppConfig{})};
    shell::PodListView view{app_ctx};

    // No list at all (no namespace selected), or `pods` pods listed.
    explicit Sidebar(std::optional<size_t> pods) {
        app::style::setup_fonts(h.ctx);
        app::style::setup_styles(h.ctx, kit::Theme::Dark);
        app_ctx.set_kube_ctx("bench");
        if (!pods) return;
        app_ctx.selected_namespaces = std::vector<NamespaceData>{{"All", "", false, true}};
        auto [promise, setter] = Promise<shell::PodListView::PodsResult>::make();
        setter.set(make_pods(*pods));
        view.set_listing(promise);
    }

    void frame() {
        h.frame([&](kit::Context& ctx) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
            ImGui::Begin("sidebar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            view.show(ctx, app_ctx);
            ImGui::End();
        });
    }

    // Moves the pointer over the toolbar until the widget with this label is hovered, and clicks it.
    bool click(const char* label) {
        const ImGuiID id = ImHashStr(label, 0, h.window("sidebar")->ID);
        for (float y = 3; y < 80; y += 5)
            for (float x = 3; x < kWidth; x += 5) {
                h.mouse_move(x, y);
                frame();
                if (ImGui::GetCurrentContext()->HoveredId != id) continue;
                h.mouse_button(0, true);
                frame();
                h.mouse_button(0, false);
                frame();
                return true;
            }
        return false;
    }
};

struct Figures {
    double median = 0;
    double max = 0;
};

// Times `frames` frames, each after `before` (input for that frame, not timed).
Figures measure(Sidebar& s, int frames, const std::function<void(int)>& before = {}) {
    for (int i = 0; i < 5; ++i) s.frame();
    std::vector<double> ms;
    ms.reserve(size_t(frames));
    for (int i = 0; i < frames; ++i) {
        if (before) before(i);
        const double t0 = thread_cpu_ms();
        s.frame();
        ms.push_back(thread_cpu_ms() - t0);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void report(const char* name, const Figures& f, double baseline) {
    std::printf("%-34s median %8.3f ms  max %8.3f ms  median/baseline %6.1fx  %s\n", name, f.median, f.max,
                baseline > 0 ? f.median / baseline : 0.0, f.max <= 16.0 ? "ok" : "ABOVE 16 ms");
}

ImGuiWindow* table_window() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("pod_table") != std::string_view::npos) return w;
    return nullptr;
}

}  // namespace

int main() {
    std::printf("Pod list frames, %zu pods, region %.0f x %.0f, %d frames per case (thread CPU time)\n", kPods, kWidth,
                kHeight, kFrames);
    std::printf("The machine may be shared with other builds: the figures are noisy.\n\n");

    Sidebar empty(std::nullopt);
    const Figures base = measure(empty, kFrames);
    report("baseline: no namespace selected", base, base.median);
    Sidebar no_pods(size_t(0));
    report("no pods listed (header only)", measure(no_pods, kFrames), base.median);

    Sidebar s(kPods);
    report("list, top in view", measure(s, kFrames), base.median);

    s.frame();
    if (ImGuiWindow* w = table_window()) ImGui::SetScrollY(w, w->ScrollMax.y * 0.5f);
    report("list, scrolled to the middle", measure(s, kFrames), base.median);
    if (ImGuiWindow* w = table_window())
        std::printf("%-34s at %.0f of %.0f points\n", "  (scroll position)", w->Scroll.y, w->ScrollMax.y);
    if (ImGuiWindow* w = table_window()) ImGui::SetScrollY(w, 0.0f);

    for (uint8_t column : {uint8_t(0), uint8_t(1), uint8_t(2)})
        for (bool ascending : {true, false}) {
            s.view.sort_column = column;
            s.view.sort_ascending = ascending;
            const char* names[] = {"name", "age", "namespace"};
            const std::string label =
                std::string("sorted by ") + names[column] + (ascending ? ", ascending" : ", descending");
            report(label.c_str(), measure(s, kFrames), base.median);
        }
    s.view.sort_column = 0;
    s.view.sort_ascending = true;

    if (!s.click("##select_all") || !s.click("##filter")) {
        std::printf("could not reach the toolbar\n");
        return 1;
    }
    // Types "web-f" and erases it again, over and over.
    const std::string typed = "web-f";
    const Figures typing = measure(s, kFrames, [&](int i) {
        const int k = i % int(typed.size() * 2);
        if (k < int(typed.size()))
            s.h.type_text(std::string(1, typed[size_t(k)]));
        else {
            s.frame();  // untimed: the toolkit sees the key up before it is pressed again
            s.h.press(kit::key::Backspace);
        }
    });
    report("typing a filter, all ticked", typing, base.median);
    std::printf("\nafter typing: filter '%s', %zu shown, %zu selected, select all %d\n", s.view.filter.c_str(),
                s.view.shown().size(), s.view.selected_pods ? s.view.selected_pods->size() : 0, int(s.view.select_all));
    return 0;
}
