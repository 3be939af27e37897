#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/app_view.hpp"
#include "core/logs/facet_filters.hpp"
#include "core/logs/search_svc.hpp"
#include "core/settings/custom_column_config.hpp"
#include "core/sync/channel.hpp"

namespace trelvan::logview {

// What the log pane tells its facet pane.
struct LogViewMsg {
    struct ColumnConfig {
        CustomColumnConfig config;
        std::set<std::string> facet_columns;  // the keys of its facets in this tab, as the worker counts them
    };
    ColumnConfig value;
};

// How one facet's table is sorted: by value (column 0) or by count (column 1).
struct FacetSortState {
    bool ascending = false;
    uint8_t column = 0;
};

// True when the lower-cased value contains `lower_filter` (already lower-cased); an empty filter keeps all.
bool facet_value_matches_filter(std::string_view value, std::string_view lower_filter);
// True when the first (value, count) pair sorts before the second; a stable sort keeps equal keys in value order.
bool compare_facet_values(const FacetSortState& state, std::pair<std::string_view, uint32_t> a,
                          std::pair<std::string_view, uint32_t> b);

// The edits of the check boxes and of "Clear active filters", keeping the counts in step with the flags.
void set_facet_value(FacetFilters& filters, const std::string& key, const std::string& value, bool checked);
void clear_facet(FacetFilters& filters, const std::string& key);

// The facet pane of a log tab: per facet a table of its values and counts, whose check boxes filter the log
// (AND across facets, OR within one). The worker does the filtering on a copy sent after each change.
class FacetView final : public app::AppView {
public:
    explicit FacetView(Receiver<LogViewMsg> receiver) : receiver_(std::move(receiver)) {}

    void set_search(SharedSearchSvc svc) { search_svc_ = std::move(svc); }
    const SharedSearchSvc& search_svc() const { return search_svc_; }

    void show(kit::Context& ctx, app::AppCtx& app_ctx) override;
    kit::RichText title() const override { return kit::RichText("Facets"); }

    // One header cell: the title as a sort button, the sort icon, and the filter edit when `filter` is given.
    static void column_header(kit::Context& ctx, FacetSortState& state, uint8_t column, const std::string& title,
                              std::string* filter, const std::string& id);

    FacetFilters facet_filters;
    std::unordered_map<std::string, std::string> filter_texts;
    std::unordered_map<std::string, std::string> display_names;
    std::unordered_map<std::string, FacetSortState> sort_states;

private:
    // Draws the tables under the service's locks; true when the user changed the filters.
    bool show_tables(kit::Context& ctx);
    void take_column_config();

    Receiver<LogViewMsg> receiver_;
    SharedSearchSvc search_svc_;
};

}  // namespace trelvan::logview
