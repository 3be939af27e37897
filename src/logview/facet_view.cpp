#include "logview/facet_view.hpp"

namespace trelvan::logview {

void FacetView::show(kit::Context&, app::AppCtx&) {
    // Column sets applied by the log pane; the facet lists that use them are drawn by the facet view proper.
    while (receiver_.try_recv()) {
    }
}

}  // namespace trelvan::logview
