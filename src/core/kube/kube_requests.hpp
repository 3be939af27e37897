#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/kube/kube_client.hpp"
#include "core/kube/kube_svc_types.hpp"

namespace trelvan::kube_requests {

// Time limit of the sidebar's list requests (connect and read).
inline constexpr std::chrono::seconds kListTimeout{10};

// The namespaces of a context, headed by the "All" entry. When the list is forbidden and the context names
// a namespace, that namespace alone.
Result<std::vector<NamespaceData>> load_namespaces(const std::string& context,
                                                   const std::optional<ProxySettings>& proxy);

// The pods of the given namespaces, in their order ("All" lists every namespace); the first failure is
// the result.
Result<std::vector<PodData>> load_pods(const std::vector<NamespaceData>& namespaces, const std::string& context,
                                       const std::optional<ProxySettings>& proxy);

// Percent-encodes one path segment or query value.
std::string url_encode(std::string_view text);

}  // namespace trelvan::kube_requests
