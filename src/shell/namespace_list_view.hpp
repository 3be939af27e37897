#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app_view.hpp"
#include "core/base/result.hpp"
#include "core/kube/kube_svc_types.hpp"
#include "core/sync/async.hpp"

namespace trelvan::shell {

// The kubeconfig's context names: not read yet, the names in file order, or the failure to read them.
struct ContextsNotRead {};
struct ContextsFailed {
    std::string message;
};
using Contexts = std::variant<ContextsNotRead, std::vector<std::string>, ContextsFailed>;

using NamespacesPromise = Promise<Result<std::vector<NamespaceData>>>;

// The upper view of the sidebar: the context picker and the namespaces of the chosen context as check boxes.
class NamespaceListView final : public app::AppView {
public:
    explicit NamespaceListView(app::AppCtx& app_ctx) : subscription(app_ctx.subscribe_updates()) {}

    void show(kit::Context& ui, app::AppCtx& app_ctx) override;
    kit::RichText title() const override { return kit::RichText("Context"); }
    void on_close(app::AppCtx& app_ctx) override { app_ctx.unsubscribe(subscription.id); }

    std::string filter;
    std::optional<std::string> current_context;
    Contexts contexts;
    std::optional<NamespacesPromise> namespaces;
    // Why the last load failed; shown in place of the list until the next load.
    std::optional<std::string> load_error;
    // Why the kubeconfig or a file of it could not be read, shown where the context picker is.
    std::vector<std::string> kubeconfig_problems;
    app::Subscription subscription;

private:
    void show_context_part(kit::Context& ui, app::AppCtx& app_ctx);
    void show_kubeconfig_problems(kit::Context& ui, bool nothing_read);
    void handle_message(app::AppCtx& app_ctx);
    void load_namespaces(app::AppCtx& app_ctx, const std::string& context);
    void show_toolbar(kit::Context& ui, app::AppCtx& app_ctx);
    // The table of the loaded list; true when a check box changed, with that entry's "All" flag.
    bool show_namespaces(kit::Context& ui, app::AppCtx& app_ctx, bool& changed_all_flag);
};

// Changing the "All" entry unticks every other entry; changing any other entry unticks "All". Returns the
// ticked entries in list order, absent when none is ticked.
std::optional<std::vector<NamespaceData>> apply_all_rule(std::vector<NamespaceData>& list, bool changed_all_flag);

// Whether the entry's namespace contains the filter, ignoring case (an empty filter matches everything).
bool namespace_matches(const NamespaceData& entry, std::string_view filter);

}  // namespace trelvan::shell
