#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_view.hpp"
#include "core/base/regex.hpp"
#include "core/base/result.hpp"
#include "core/kube/kube_svc_types.hpp"
#include "core/sync/async.hpp"

namespace trelvan::shell {

namespace pod_list_view {

inline constexpr int64_t kSinceMin = 60;
inline constexpr int64_t kSinceMax = 2678400;  // 31 days
inline constexpr int64_t kSinceStep = 60;

// "1d 2h 30m": whole days, hours and minutes, each only when above zero; empty below one minute.
std::string format_duration(int64_t seconds);

// Days, hours and minutes as typed into the time-window slider ("1d 2h 30m", "90m").
const Regex& since_regex();
// The seconds of a typed time window; parts that are missing or not numbers count 0.
int64_t parse_since(std::string_view text);
// Keeps a time window inside the slider's range and on its one-minute steps.
int64_t clamp_since(int64_t seconds);

}  // namespace pod_list_view

// The lower list of the sidebar: the pods of the chosen namespaces, with the request to open their logs.
class PodListView : public app::AppView {
public:
    using PodsResult = Result<std::vector<PodData>>;

    explicit PodListView(app::AppCtx& app_ctx);

    void show(kit::Context& ctx, app::AppCtx& app_ctx) override;
    kit::RichText title() const override { return "Pods"; }
    void on_close(app::AppCtx& app_ctx) override;

    // Starts a listing of the selected namespaces' pods; does nothing without a context or namespaces.
    void load_pods(app::AppCtx& app_ctx);
    // Replaces the current listing (and with it the loaded list).
    // Replaces the listing (none: forgets it), dropping the earlier list.
    void set_listing(std::optional<Promise<PodsResult>> listing);
    // The loaded pods, when the listing has come back with a list.
    std::vector<PodData>* pods_mut();

    std::weak_ordering compare_pods(const PodData& a, const PodData& b) const;
    // The pods of the last drawn table, in the order shown.
    const std::vector<PodData*>& shown() const { return shown_; }

    std::string filter;
    std::optional<std::vector<PodData>> selected_pods;
    std::optional<std::string> error;
    std::optional<Promise<PodsResult>> pods;
    app::Subscription subscription;
    int64_t since_seconds = 1800;
    bool sort_ascending = true;
    uint8_t sort_column = 0;  // 0 pod name, 1 age, 2 namespace
    bool select_all = false;
    bool manual_selection = false;
    bool load_previous = false;

private:
    void toolbar(kit::Context& ctx, app::AppCtx& app_ctx, bool& selection_changed);
    void since_slider(kit::Context& ctx, float width);
    void body(kit::Context& ctx, app::AppCtx& app_ctx, bool& selection_changed);
    // True when a pod's check box was clicked; `ticks_moved` when the select-all box or the filter changed a tick.
    bool pod_table(kit::Context& ctx, std::vector<PodData>& loaded, bool& ticks_moved);
    void column_header(kit::Context& ctx, uint8_t key, const char* title);
    void load_request(app::AppCtx& app_ctx);

    // The loaded list, taken out of the promise once it is ready.
    // The context the current listing was made in.
    std::optional<std::string> listing_context_;
    bool error_logged_ = false;
    // Why the listing that `error` reports failed.
    std::string error_reason_;
    // The pods shown this frame, sorted; pointers into the loaded list.
    std::vector<PodData*> shown_;
    std::string filter_lower_;
    // Text entry of the time window (Ctrl+click or double-click on the slider).
    bool since_editing_ = false;
    bool since_focus_ = false;
    std::string since_text_;
};

}  // namespace trelvan::shell
