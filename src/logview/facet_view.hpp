#pragma once

#include <optional>

#include "app/app_view.hpp"
#include "core/logs/search_svc.hpp"
#include "core/settings/custom_column_config.hpp"
#include "core/sync/channel.hpp"

namespace trelvan::logview {

// What the log pane tells its facet pane.
struct LogViewMsg {
    struct ColumnConfig {
        CustomColumnConfig config;
    };
    ColumnConfig value;
};

// The facet pane of a log tab. Hidden until the log's search service asks to show it; its lists come
// with the facet view proper.
class FacetView final : public app::AppView {
public:
    explicit FacetView(Receiver<LogViewMsg> receiver) : receiver_(std::move(receiver)) {}

    void set_search(SharedSearchSvc svc) { search_svc_ = std::move(svc); }
    const SharedSearchSvc& search_svc() const { return search_svc_; }

    void show(kit::Context& ctx, app::AppCtx& app_ctx) override;
    kit::RichText title() const override { return kit::RichText("Facets"); }

private:
    Receiver<LogViewMsg> receiver_;
    SharedSearchSvc search_svc_;
};

}  // namespace trelvan::logview
