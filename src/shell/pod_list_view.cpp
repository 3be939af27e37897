/*
 * Runs the sidebar's lower view: the pods of the selected namespaces in a sortable, filterable
 * table with tick boxes. The ticked pods are sent as LoadSelectedPods with a "since" duration.
 * Each frame `show` drains NamespacesSelected messages, which start a new listing, and drops the
 * listing if the kube context changed under it. It then draws the toolbar and the body, which
 * report tick changes through a shared flag; `selected_pods` is then rebuilt from the ticked
 * entries. The since slider works on a log scale between `kSinceMin` and `kSinceMax`, can switch
 * to a text field read by `parse_since`, and every value goes through `clamp_since`. `select_all`
 * and `manual_selection` decide whether `pod_table` overwrites the ticks.
 */
#include "shell/pod_list_view.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/style.hpp"
#include "app/util.hpp"
#include "core/base/logging.hpp"
#include "core/base/util.hpp"
#include "core/base/utf8.hpp"
#include "kit/text_layout.hpp"

namespace trelvan::shell {
namespace pod_list_view {

// Forwards to the shared duration formatter, so slider, text field and Age column use one format.
std::string format_duration(int64_t seconds) { return trelvan::util::format_duration(seconds); }

// Compiled once as a function-local static. Each named group runs from a digit to its unit letter,
// and every group is optional; read_part rejects what is caught between them.
const Regex& since_regex() {
    static const Regex re = Regex::must(R"((?P<days>\d.*d)?\s?(?P<hours>\d.*h)?\s?(?P<min>\d.*m)?)");
    return re;
}

namespace {

// A signed 32-bit decimal number with an optional sign, after every `unit` letter is taken out; 0 otherwise.
int64_t read_part(std::string_view group, char unit) {
    std::string digits;
    for (char c : group)
        if (c != unit) digits += c;
    std::string_view v = digits;
    // `std::from_chars` does not accept a leading '+', so it is removed first.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    int32_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return 0;
    return n;
}

}  // namespace

// Example: in "in 2h", the empty match at index 0 is kept as the fallback; indices 1 and 2 are not
// digits and are skipped; at index 3 "2h" fills hours, giving 7200. "1d 2h 30m" gives 86400 + 7200
// + 1800 = 95400. Unreadable text gives 0.
int64_t parse_since(std::string_view text) {
    const Regex& re = since_regex();
    // The pattern also matches the empty text, so the leftmost match of "in 2h" is the empty one before "in";
    // the first match that takes a part counts instead, else a duration after a word would read as nothing.
    // Every part starts with a digit, so only the text's start and its digits are tried.
    std::optional<std::vector<std::optional<Regex::Span>>> caps;
    for (size_t start = 0; start <= text.size(); ++start) {
        // The end position is tried only for an empty text, where start is 0.
        if (start > 0 && (start == text.size() || !std::isdigit(static_cast<unsigned char>(text[start])))) continue;
        auto c = re.captures(text.substr(start));
        // No match at a start position ends the search.
        if (!c) break;
        if (!caps) caps = c;  // the match that takes no part, when no later one does
        if (std::any_of(c->begin() + 1, c->end(), [](const auto& g) { return g.has_value(); })) {
            caps = std::move(c);
            text = text.substr(start);
            break;
        }
    }
    if (!caps) return 0;
    auto part = [&](std::string_view name, char unit) -> int64_t {
        const auto& names = re.group_names();
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] != name) continue;
            // `group_indices` maps a name's position to its capture slot; a group that took no
            // text adds 0.
            const auto& span = (*caps)[size_t(re.group_indices()[i])];
            if (!span) return 0;
            return read_part(text.substr(span->start, span->end - span->start), unit);
        }
        return 0;
    };
    // Each part fits in 32 bits, so even the days term stays within int64. A negative result is
    // left for `clamp_since`.
    return part("days", 'd') * 86400 + part("hours", 'h') * 3600 + part("min", 'm') * 60;
}

// Clamps, rounds to the nearest multiple of `kSinceStep`, then clamps again because rounding can
// step past a bound. For a step of 60, for example, 89 gives (89 + 30) / 60 × 60 = 60 and 90 gives
// 120.
int64_t clamp_since(int64_t seconds) {
    const int64_t v = std::clamp(seconds, kSinceMin, kSinceMax);
    const int64_t stepped = (v + kSinceStep / 2) / kSinceStep * kSinceStep;
    return std::clamp(stepped, kSinceMin, kSinceMax);
}

}  // namespace pod_list_view

namespace {

using pod_list_view::format_duration;

auto logger() {
    return logging::get("trelvan::pod_list_view");
}

// Private-use code points of the icon font, drawn through `app::util::icon`.
constexpr char32_t kRefreshIcon = 0xE094;
constexpr char32_t kPreviousLogsIcon = 0xE4AA;
constexpr char32_t kSortAscendingIcon = 0xE03E;
constexpr char32_t kSortDescendingIcon = 0xE08E;
constexpr float kSliderWidth = 130.0f;
// The header row height, also used to size and centre the header buttons.
constexpr float kHeaderHeight = 20.0f;

struct StateLook {
    const char* glyph;
    Color32 color;
    const char* hover;
};

// Terminated is labelled "Terminating". Undefined, and any value not listed, falls through to the
// grey "?".
StateLook state_look(PodState state) {
    switch (state) {
        case PodState::Pending:
            return {"\u23FA", {223, 216, 86, 255}, "Pending"};
        case PodState::Running:
            return {"\u23FA", {86, 159, 95, 255}, "Running"};
        case PodState::Terminated:
            return {"\u23FA", {233, 64, 64, 255}, "Terminating"};
        case PodState::Succeeded:
            return {"\u2714", {160, 160, 160, 255}, "Succeeded"};
        case PodState::Undefined:
            break;
    }
    return {"?", {160, 160, 160, 255}, "Undefined"};
}

float glyph_width(ImFont* font, const char* glyph) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, glyph).x;
}

// Every state's glyph takes the widest one's place, so the pod names line up whatever the states.
float state_glyph_slot(ImFont* font) {
    float slot = 0.0f;
    for (PodState s : {PodState::Pending, PodState::Succeeded, PodState::Undefined})
        slot = std::max(slot, glyph_width(font, state_look(s).glyph));
    return slot;
}

void hover_text(const char* text) {
    kit::hover_text(text);
}


// Whether `name` contains `lower_needle` (already lower-case), ignoring ASCII case.
bool contains_lower(std::string_view name, std::string_view lower_needle) {
    if (lower_needle.empty()) return true;
    if (lower_needle.size() > name.size()) return false;
    auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    for (size_t i = 0; i + lower_needle.size() <= name.size(); ++i) {
        size_t k = 0;
        while (k < lower_needle.size() && lower(name[i + k]) == lower_needle[k]) ++k;
        if (k == lower_needle.size()) return true;
    }
    return false;
}

// Where the slider's handle sits, 0 .. 1, on its logarithmic scale.
float since_ratio(int64_t v) {
    using namespace pod_list_view;
    return float(std::log(double(v) / double(kSinceMin)) / std::log(double(kSinceMax) / double(kSinceMin)));
}

// The slider's value beside its handle, never under it: in the wider of the two stretches, in the colour that
// reads on it (the selection's text colour over the filled part, the text colour over the empty rail).
void slider_value(kit::Context& ctx, const ImRect& frame, float grab_w, int64_t value, const std::string& text) {
    // The handle position uses the same 2-pixel insets and handle width as `fill_x` in
    // `since_slider`.
    const float grab_x = frame.Min.x + 2.0f + since_ratio(value) * (frame.GetWidth() - 4.0f - grab_w);
    // The text goes on the fill when there is more room left of the handle than right of it.
    const bool on_fill = grab_x - frame.Min.x > frame.Max.x - (grab_x + grab_w);
    const float from = on_fill ? frame.Min.x : grab_x + grab_w;
    const float to = on_fill ? grab_x : frame.Max.x;
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    // The text is centred in its stretch but never starts left of it, and is rounded down to whole
    // pixels. The clip rect cuts text that does not fit.
    const ImVec2 pos(std::floor(std::max(from, (from + to - size.x) * 0.5f)),
                     std::floor(frame.GetCenter().y - size.y * 0.5f));
    const ImU32 color = on_fill ? ImGui::GetColorU32(kit::to_vec4(ctx.selection().stroke.color))
                                : ImGui::GetColorU32(ImGuiCol_Text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(ImVec2(from, frame.Min.y), ImVec2(to, frame.Max.y), true);
    dl->AddText(pos, color, text.c_str());
    dl->PopClipRect();
}

}  // namespace

PodListView::PodListView(app::AppCtx& app_ctx) : subscription(app_ctx.subscribe_updates()) {}

void PodListView::on_close(app::AppCtx& app_ctx) {
    app_ctx.unsubscribe(subscription.id);
}

// Does nothing until both a context and a namespace selection exist. The listing's context is
// recorded so that `show` can notice a context switch.
void PodListView::load_pods(app::AppCtx& app_ctx) {
    if (!app_ctx.kube_ctx || !app_ctx.selected_namespaces) return;
    listing_context_ = *app_ctx.kube_ctx;
    set_listing(app_ctx.kube_svc.get_pods(*app_ctx.selected_namespaces, *app_ctx.kube_ctx, app_ctx.proxy_settings()));
}

// `shown_` holds pointers into the old result and is cleared before that result is dropped.
// `error_logged_` is reset so a failure of the new listing is logged once.
void PodListView::set_listing(std::optional<Promise<PodsResult>> listing) {
    shown_.clear();
    error_logged_ = false;
    pods = std::move(listing);
    // The earlier list's ticks go with it: a load sends only what the new list shows ticked.
    selected_pods.reset();
}

// Null while there is no listing, while it is pending, or when it failed.
std::vector<PodData>* PodListView::pods_mut() {
    PodsResult* result = pods ? pods->peek_mut() : nullptr;
    if (!result || !result->ok()) return nullptr;
    return &result->value();
}

// Sort keys: 1 is Age, 2 is Namespace, and 0 or any other value is Pod name.
std::weak_ordering PodListView::compare_pods(const PodData& a, const PodData& b) const {
    switch (sort_column) {
        case 1: {
            // Youngest first when ascending; pods without a creation time go last (first when descending).
            const auto& x = sort_ascending ? a.created_at : b.created_at;
            const auto& y = sort_ascending ? b.created_at : a.created_at;
            if (x && y) return *y <=> *x;
            if (x) return std::weak_ordering::less;
            if (y) return std::weak_ordering::greater;
            return std::weak_ordering::equivalent;
        }
        case 2:
            return sort_ascending ? a.namespace_ <=> b.namespace_ : b.namespace_ <=> a.namespace_;
        default:
            return sort_ascending ? a.name <=> b.name : b.name <=> a.name;
    }
}

void PodListView::show(kit::Context& ctx, app::AppCtx& app_ctx) {
    while (auto msg = subscription.poll())
        if (msg->is<app::AppMsg::NamespacesSelected>()) load_pods(app_ctx);
    // Pods listed in another context must not be loaded under the newly chosen one: a pod of the same name there
    // would show the wrong cluster's logs. The list and its ticks go with the context.
    if (pods && listing_context_ && app_ctx.kube_ctx != listing_context_) {
        listing_context_.reset();
        set_listing(std::nullopt);
        selected_pods.reset();
        select_all = false;
    }

    bool selection_changed = false;
    toolbar(ctx, app_ctx, selection_changed);
    ImGui::Separator();
    body(ctx, app_ctx, selection_changed);

    // `pod_table` unticks pods hidden by the filter, so only visible ticks are collected. With
    // none ticked, `selected_pods` stays absent, which disables "Load logs".
    if (selection_changed) {
        selected_pods.reset();
        if (std::vector<PodData>* loaded = pods_mut()) {
            std::vector<PodData> ticked;
            for (const PodData& p : *loaded)
                if (p.selected) ticked.push_back(p);
            if (!ticked.empty()) selected_pods = std::move(ticked);
        }
    }
}

void PodListView::toolbar(kit::Context& ctx, app::AppCtx& app_ctx, bool& selection_changed) {
    kit::WrapRow first_row;
    const kit::RichText refresh = app::util::icon(kRefreshIcon);
    first_row.next(kit::button_width(ctx, refresh));
    if (kit::button(ctx, refresh, "Refresh")) {
        error.reset();
        load_pods(app_ctx);
    }

    // "Load logs", the slider and the previous-logs button stay disabled until some pod is ticked.
    ImGui::BeginDisabled(!selected_pods.has_value());
    first_row.next(kit::button_width(ctx, "Load logs"));
    const bool load = ImGui::Button("Load logs");
    {
        // The rest of the group shows selections, the slider's filled part among them, in the tab colour.
        const kit::SelectionScope scope = app::style::set_selection_color(ctx);
        first_row.next(kSliderWidth);
        since_slider(ctx, kSliderWidth);
        hover_text("The duration since logs should be loaded");
        const kit::RichText previous = app::util::icon(kPreviousLogsIcon);
        first_row.next(kit::button_width(ctx, previous));
        // Kept as a member because `load_request` puts it in the message. A "Load logs" click sees
        // it false that frame.
        load_previous = kit::button(ctx, previous, "Load previous logs");
    }
    ImGui::EndDisabled();
    if (load || load_previous) load_request(app_ctx);

    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    kit::WrapRow second_row;
    second_row.next(ImGui::GetFrameHeight());
    // The select-all box ends manual mode, so the next `pod_table` sets every shown tick to
    // `select_all`.
    if (kit::checkbox("##select_all", &select_all)) {
        selection_changed = true;
        manual_selection = false;
    }
    hover_text("Select all pods");
    second_row.next(80.0f);
    ImGui::SetNextItemWidth(-FLT_MIN);
    {
        const kit::EditFrameScope frame;
        // A filter edit counts as a selection change, because pods leaving the filter are
        // unticked.
        if (ImGui::InputTextWithHint("##filter", "Filter pods", &filter)) selection_changed = true;
    }
    kit::text_cursor();
}

// Draws either the text field, while editing, or a frameless log-scale slider over a custom rail
// with its value drawn beside the handle.
void PodListView::since_slider(kit::Context& ctx, float width) {
    using namespace pod_list_view;
    ImGui::SetNextItemWidth(width);
    if (since_editing_) {
        // Focus is requested only on the first frame of editing.
        if (since_focus_) ImGui::SetKeyboardFocusHere();
        since_focus_ = false;
        bool enter;
        {
            const kit::EditFrameScope frame;
            enter = ImGui::InputText("##since_text", &since_text_,
                                     ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        }
        kit::text_cursor();
        const bool cancelled = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
        // Enter, or leaving the field without Escape, commits the parsed text. Escape leaves
        // `since_seconds` as it was, and any deactivation ends editing.
        if (enter || (ImGui::IsItemDeactivated() && !cancelled)) since_seconds = clamp_since(parse_since(since_text_));
        if (enter || ImGui::IsItemDeactivated()) since_editing_ = false;
        return;
    }

    // The filled part up to the handle, drawn under a slider without a frame of its own.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1(p0.x + width, p0.y + ImGui::GetFrameHeight());
    const bool hovered = ImGui::IsMouseHoveringRect(p0, p1) && ImGui::IsWindowHovered();
    const float grab_w = style.GrabMinSize;
    // The x of the handle's centre, where the rail's fill ends.
    const float fill_x = p0.x + 2.0f + since_ratio(since_seconds) * (width - 4.0f - grab_w) + grab_w * 0.5f;
    kit::slider_rail(ctx, ImRect(p0, p1), fill_x, hovered);

    const int64_t before = since_seconds;
    const std::string shown = format_duration(since_seconds);
    const ImVec4 clear(0, 0, 0, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, clear);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, clear);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, clear);
    const ImS64 lo = kSinceMin, hi = kSinceMax;
    ImS64 v = since_seconds;
    // The empty format keeps the value off the handle. `NoInput` turns off the slider's own
    // Ctrl+click text entry, which the text field replaces.
    ImGui::SliderScalar("##since", ImGuiDataType_S64, &v, &lo, &hi, "",
                        ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
    ImGui::PopStyleColor(3);
    // Dragged values snap to `kSinceStep` steps.
    since_seconds = clamp_since(v);
    slider_value(ctx, ImRect(p0, p1), grab_w, since_seconds, format_duration(since_seconds));

    const bool ctrl_click = ImGui::IsItemActivated() && ImGui::GetIO().KeyCtrl;
    const bool double_click = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0);
    // The drag's change this frame is undone: `before` and its text are restored, and
    // `ClearActiveID` stops the drag, so editing starts from the value shown before the click.
    if (ctrl_click || double_click) {
        since_seconds = before;
        since_text_ = shown;
        since_editing_ = true;
        since_focus_ = true;
        ImGui::ClearActiveID();
    }
}

// The selection is moved out and sent only when present and a context is set. All ticks and
// `select_all` are then cleared, so the next load starts from nothing; `manual_selection` is left
// as it is.
void PodListView::load_request(app::AppCtx& app_ctx) {
    std::optional<std::vector<PodData>> taken = std::move(selected_pods);
    selected_pods.reset();
    if (taken && app_ctx.kube_ctx)
        app_ctx.publish(app::AppMsg::LoadSelectedPods{
            app::LoadPodsData{std::move(*taken), since_seconds, *app_ctx.kube_ctx, load_previous}});
    select_all = false;
    if (std::vector<PodData>* loaded = pods_mut())
        for (PodData& p : *loaded) p.selected = false;
}

// Checked in order: stored error, no namespace selection, no listing, pending, failed, then the
// table.
void PodListView::body(kit::Context& ctx, app::AppCtx& app_ctx, bool& selection_changed) {
    if (error) return app::util::centred_failure(error->c_str(), error_reason_);
    if (!app_ctx.selected_namespaces) return app::util::centred_text("No namespace selected");
    if (!pods) return;
    if (!pods->ready()) return app::util::spinner(ctx);
    std::vector<PodData>* loaded = pods_mut();
    // The failure is logged once per listing. Because the error check comes first, the failure
    // stays on screen until Refresh resets `error`.
    if (!loaded) {
        if (!error_logged_) SPDLOG_LOGGER_ERROR(logger(), "Failed to load pods: {}", pods->peek()->message());
        error_logged_ = true;
        error = "Failed to load pods";
        error_reason_ = pods->peek()->message();
        return app::util::centred_failure(error->c_str(), error_reason_);
    }
    bool ticks_moved = false;
    // A click in the table leaves select-all mode and switches to manual ticks.
    if (pod_table(ctx, *loaded, ticks_moved)) {
        select_all = false;
        manual_selection = true;
        selection_changed = true;
    }
    if (ticks_moved) selection_changed = true;
}

// `shown_` is rebuilt every frame as pointers into `loaded`. Pods outside the filter are unticked;
// in non-manual mode, shown pods take `select_all`. `ticks_moved` reports ticks changed this way
// rather than by a click.
bool PodListView::pod_table(kit::Context& ctx, std::vector<PodData>& loaded, bool& ticks_moved) {
    filter_lower_ = utf8::to_lower(filter);
    shown_.clear();
    for (PodData& p : loaded) {
        const bool was = p.selected;
        if (contains_lower(p.name, filter_lower_)) {
            if (!manual_selection) p.selected = select_all;
            shown_.push_back(&p);
        } else {
            p.selected = false;
        }
        ticks_moved = ticks_moved || p.selected != was;
    }
    // A stable sort keeps the load order among pods with equal keys.
    std::stable_sort(shown_.begin(), shown_.end(),
                     [this](const PodData* a, const PodData* b) { return compare_pods(*a, *b) < 0; });

    const float row_h = app::util::get_row_height(ctx);
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollY |
                                  ImGuiTableFlags_ScrollX | ImGuiTableFlags_SizingFixedFit;
    ImVec2 outer = ImGui::GetContentRegionAvail();
    // At least 1 pixel wide and tall enough for the header plus one row.
    outer.x = std::max(outer.x, 1.0f);
    outer.y = std::max(outer.y, kHeaderHeight + row_h);
    // A hairline at a column's resize edge while hovered.
    kit::WidgetVisuals hovered = ctx.hovered();
    hovered.bg_stroke.width = 0.4f;
    kit::HoverScope hover_scope(ctx, hovered);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4.0f, 0.0f));
    // When the table is not drawn, only the cell padding pushed just above is popped, and no
    // `EndTable` is called.
    if (!ImGui::BeginTable("pod_table", 3, flags, outer)) {
        ImGui::PopStyleVar();
        return false;
    }
    ImGui::TableSetupColumn("Pod", ImGuiTableColumnFlags_WidthFixed, 220.0f);
    ImGui::TableSetupColumn("Namespace", ImGuiTableColumnFlags_WidthFixed, 85.0f);
    ImGui::TableSetupColumn("Age", ImGuiTableColumnFlags_WidthFixed, 70.0f);
    ImGui::TableSetupScrollFreeze(0, 1);

    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kHeaderHeight);
    // Each header pairs its sort key with its title; the key order (0, 2, 1) differs from the
    // column order.
    const std::pair<uint8_t, const char*> headers[] = {{0, "Pod"}, {2, "Namespace"}, {1, "Age"}};
    for (int i = 0; i < 3; ++i) {
        ImGui::TableSetColumnIndex(i);
        column_header(ctx, headers[i].first, headers[i].second);
    }

    ImFont* body_font = ctx.font(kit::FontId{app::util::get_body_font_size(ctx), kit::FontFamily::proportional()});
    const Color32 text_color = ctx.style().visuals.widgets.inactive.fg_stroke.color;
    const DateTime now = now_utc();
    // Vertical frame padding that centres `AlignTextToFramePadding` text in a row.
    const float pad_y = std::max(0.0f, (row_h - ImGui::GetFontSize()) * 0.5f);
    const float glyph_slot = state_glyph_slot(body_font);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    bool clicked = false;
    ImGuiListClipper clipper;
    clipper.Begin(int(shown_.size()), row_h);
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            PodData& pod = *shown_[size_t(r)];
            const StateLook look = state_look(pod.state);
            ImGui::TableNextRow(0, row_h);
            // The ID is the pod's index in `loaded`, so it stays the same across sorting and
            // filtering.
            ImGui::PushID(int(&pod - loaded.data()));

            ImGui::TableSetColumnIndex(0);
            ImGui::BeginGroup();
            if (kit::checkbox("##selected", &pod.selected)) clicked = true;
            ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
            kit::TextLayout label;
            // Centres each glyph in the common slot; the name follows 2 pixels further on.
            const float centring = (glyph_slot - glyph_width(body_font, look.glyph)) * 0.5f;
            label.append(look.glyph, body_font, look.color, std::nullopt, centring);
            label.append(pod.name, body_font, text_color, std::nullopt, centring + 2.0f);
            // Centred in the row without growing it.
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            const ImVec2 size = label.size();
            const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + row_h));
            ImGui::ItemSize(bb);
            // Rows outside the clip are not drawn.
            if (ImGui::ItemAdd(bb, 0))
                label.draw(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + std::max(0.0f, (row_h - size.y) * 0.5f)));
            // Clicking the label toggles the tick like the check box does.
            if (ImGui::IsItemClicked()) {
                pod.selected = !pod.selected;
                clicked = true;
            }
            ImGui::EndGroup();
            hover_text(look.hover);

            ImGui::TableSetColumnIndex(1);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(pod.namespace_.c_str());

            ImGui::TableSetColumnIndex(2);
            ImGui::AlignTextToFramePadding();
            // Age is now minus creation time; it is empty for pods without a creation time.
            const std::string age = pod.created_at ? format_duration(now.secs - pod.created_at->secs) : "";
            ImGui::TextUnformatted(age.c_str());
            ImGui::PopID();
        }
    }
    // Pops the frame padding and item spacing inside the table; the cell padding is popped after
    // `EndTable`.
    ImGui::PopStyleVar(2);
    ImGui::EndTable();
    ImGui::PopStyleVar();
    return clicked;
}

// Clicking the sorted column flips the order; clicking another column sorts it ascending. The
// arrow uses the state from before the click, so it changes on the next frame.
void PodListView::column_header(kit::Context& ctx, uint8_t key, const char* title) {
    const bool was_sorted = sort_column == key;
    const bool was_ascending = sort_ascending;
    const float start_x = ImGui::GetCursorScreenPos().x;
    const float cell_w = ImGui::GetContentRegionAvail().x;
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    // The button spans the cell minus 16 pixels, but is never narrower than its title.
    const ImVec2 size(std::max(cell_w - 16.0f, ImGui::CalcTextSize(title).x), std::max(kHeaderHeight - 16.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (kHeaderHeight - ImGui::GetFontSize()) * 0.5f));
    if (ImGui::Button(title, ImVec2(size.x, std::max(size.y, ImGui::GetFontSize())))) {
        if (sort_column == key) {
            sort_ascending = !sort_ascending;
        } else {
            sort_ascending = true;
            sort_column = key;
        }
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (!was_sorted) return;
    const char32_t glyph = was_ascending ? kSortAscendingIcon : kSortDescendingIcon;
    const float icon_w = kit::text_width(ctx, app::util::icon(glyph));
    // At the cell's right end, in screen terms: a window-relative offset would place it past any cell but the first.
    ImGui::SameLine(0.0f, 0.0f);
    // Clamped so the arrow never starts left of the cell.
    ImGui::SetCursorScreenPos(ImVec2(std::max(start_x, start_x + cell_w - icon_w), ImGui::GetCursorScreenPos().y));
    kit::label(ctx, app::util::icon(glyph));
}

}  // namespace trelvan::shell
