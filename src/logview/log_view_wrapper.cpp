/*
 * Builds one log tab as a tile tree: a log pane and a facet pane side by side in a horizontal
 * container. An unbounded channel links them; the log view holds the sending end and the facet
 * view the receiving end. Loading a file or pod logs attaches a stream to the log view, then
 * passes the stream's search service to the wrapper and the facet view through set_search. Each
 * frame, show hides the facet tile unless that service asks for the facet view, then draws the
 * tree.
 */
#include "logview/log_view_wrapper.hpp"

#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"

namespace trelvan::logview {

std::vector<SearchPtr> searches_from(const std::vector<SavedSearch>& saved) {
    std::vector<SearchPtr> out;
    out.reserve(saved.size());
    for (const SavedSearch& s : saved) out.push_back(search_from_saved_search(s));
    return out;
}

LogViewWrapper::LogViewWrapper(app::AppCtx& app_ctx, LogType log_type) {
    // Messages go one way only, from the log view to the facet view.
    auto [to_facets, from_log] = unbounded_channel<LogViewMsg>();
    const uint64_t number = ++app_ctx.subscription_counter;
    app::Subscription sub = app_ctx.subscribe_updates();
    log_view = std::make_shared<app::Cell<LogView>>(LogView(log_type, number, std::move(sub), std::move(to_facets)));
    facet_view = std::make_shared<app::Cell<FacetView>>(FacetView(std::move(from_log)));

    const kit::tiles::TileId log_tile = tree.insert_pane(ContentPane{log_view});
    facet_tile = tree.insert_pane(ContentPane{facet_view});
    const kit::tiles::TileId root =
        tree.insert_container(kit::tiles::ContainerKind::Horizontal, {log_tile, facet_tile});
    // Weights the log tile at 2.5 in the horizontal split; the facet tile keeps the container's
    // default share.
    tree.core.store.container(root)->shares[log_tile] = 2.5f;
    tree.core.root = root;
}

void LogViewWrapper::set_search(SharedSearchSvc svc) {
    search_svc = svc;
    facet_view->borrow_mut()->set_search(std::move(svc));
}

void LogViewWrapper::load_file_logs(kit::Context& ctx, const std::filesystem::path& path,
                                    const std::vector<SavedSearch>& saved_searches, app::AppCtx& app_ctx) {
    auto view = log_view->borrow_mut();
    const std::string name = path.filename().string();
    view->title_text = name.empty() ? "File" : name;
    kit::Repainter repainter = ctx.repainter();
    auto stream = open_file_log_stream(
        app_ctx.kube_svc, searches_from(saved_searches), [repainter] { repainter.request(); }, path);
    SharedSearchSvc svc = stream->search_svc;
    view->attach(std::move(stream));
    set_search(std::move(svc));
}

void LogViewWrapper::load_k8s_logs(kit::Context& ctx, const app::LoadPodsData& pods,
                                   const std::vector<SavedSearch>& saved_searches, std::optional<ProxyConfig> proxy,
                                   app::AppCtx& app_ctx) {
    SharedSearchSvc svc =
        log_view->borrow_mut()->load_k8s_logs(ctx, app_ctx, searches_from(saved_searches), pods, std::move(proxy));
    set_search(std::move(svc));
}

void LogViewWrapper::show(kit::Context& ctx, app::AppCtx& app_ctx) {
    bool show_facets = false;
    // Before any load there is no search service, so the facet tile stays hidden.
    if (search_svc) show_facets = search_svc->read()->show_facet_view;
    tree.core.store.set_visible(facet_tile, show_facets);
    ContentPaneBehavior behavior(app_ctx);
    tree.ui(behavior, ctx);
}

}  // namespace trelvan::logview
