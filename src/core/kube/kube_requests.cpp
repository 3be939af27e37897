/*
 * Fetches the sidebar's namespace and pod lists from one context's API server. Each function gets
 * a client from kube_svc::get_kube_client with kListTimeout, sends GET requests under /api/v1 and
 * turns the JSON replies into NamespaceData and PodData through the kube_svc_types converters.
 */
#include "core/kube/kube_requests.hpp"

#include <fmt/format.h>

#include "core/base/logging.hpp"

namespace trelvan::kube_requests {

// Keeps letters, digits and "-_.~" and writes every other byte as %XX in upper-case hex, so "a
// b/c" becomes "a%20b%2Fc"; multi-byte UTF-8 text is encoded byte by byte.
std::string url_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out.push_back(char(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

Result<std::vector<NamespaceData>> load_namespaces(const std::string& context,
                                                   const std::optional<ProxySettings>& proxy) {
    auto client = kube_svc::get_kube_client(context, proxy, kListTimeout);
    if (!client) return client.error();
    long status = 0;
    // `status` receives the HTTP status so that a refusal (403) can be told apart from other
    // failures.
    auto list = (*client)->get_json("/api/v1/namespaces", &status);
    if (list) {
        std::vector<NamespaceData> out = namespaces_from_list(*list);
        // The "All" entry is put in front of the names the server listed.
        out.insert(out.begin(), all_namespaces_entry());
        return out;
    }
    SPDLOG_LOGGER_INFO(logging::get("trelvan::kube_svc"), "Loading namespaces failed: {}", list.message());
    // On 403 the kubeconfig is read again. If it cannot be loaded, or the context names no
    // namespace, the request's own error is returned.
    if (status == 403) {
        // A user who may not list namespaces can still work in the one the context names.
        if (auto config = kube_config::Kubeconfig::load()) {
            if (const auto* ctx = config->context(context); ctx && !ctx->namespace_.empty())
                return std::vector<NamespaceData>{NamespaceData{ctx->namespace_, ctx->namespace_, false, false}};
        }
    }
    return list.error();
}

Result<std::vector<PodData>> load_pods(const std::vector<NamespaceData>& namespaces, const std::string& context,
                                       const std::optional<ProxySettings>& proxy) {
    auto client = kube_svc::get_kube_client(context, proxy, kListTimeout);
    if (!client) return client.error();
    std::vector<PodData> pods;
    for (const auto& ns : namespaces) {
        // Namespaces are requested one at a time, in the given order, and the first failed request
        // ends the whole load.
        auto list = (*client)->get_json(fmt::format("/api/v1/namespaces/{}/pods", url_encode(ns.namespace_)));
        if (!list) return list.error();
        const auto items = list->find("items");
        // A reply without an "items" array adds no pods instead of failing.
        if (items == list->end() || !items->is_array()) continue;
        for (const auto& item : *items) pods.push_back(pod_from_json(item));
    }
    return pods;
}

}  // namespace trelvan::kube_requests
