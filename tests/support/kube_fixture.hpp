#pragma once

#include <memory>
#include <optional>
#include <string>

#include "test_api_server.hpp"

namespace trelvan::test {

// Indents every line of a YAML block.
std::string indent(const std::string& block, int spaces);

// A kubeconfig with one context "test" (cluster "test-cluster", user "test-user") pointing at the server.
struct KubeconfigSpec {
    std::string user;           // lines under "user:", unindented
    std::string cluster_extra;  // further lines under "cluster:"
    std::string context_namespace;
    bool with_ca = true;
};
std::string kubeconfig_yaml(const TestApiServer& server, const KubeconfigSpec& spec);

// A test API server with a kubeconfig that KUBECONFIG names, and no proxy in the environment.
class KubeEnv {
public:
    explicit KubeEnv(const nlohmann::json& scenario, KubeconfigSpec spec = {"token: good-token", "", "", true});
    TestApiServer& server() { return *server_; }
    // Rewrites the kubeconfig.
    void write_kubeconfig(const KubeconfigSpec& spec);

private:
    std::unique_ptr<TestApiServer> server_;
    std::string path_;
    ScopedEnv https_proxy_{"HTTPS_PROXY", std::nullopt};
    ScopedEnv https_proxy_lower_{"https_proxy", std::nullopt};
    std::optional<ScopedEnv> kubeconfig_;
};

}  // namespace trelvan::test
