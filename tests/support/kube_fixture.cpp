/*
 * Builds kubeconfig text that points a single context at the test API server, and keeps that file
 * in place for a test. KubeEnv starts the server and unsets both spellings of the HTTPS proxy
 * variable. It then writes the file into the server's folder, and only after that points
 * KUBECONFIG at it. Members are destroyed in reverse order, so KUBECONFIG is restored before the
 * server and its folder go.
 */
#include "kube_fixture.hpp"

#include <sstream>

namespace trelvan::test {

// Every line gets the prefix and a newline: "a\nb" with 2 gives "  a\n  b\n", and an empty block
// gives an empty string.
std::string indent(const std::string& block, int spaces) {
    std::istringstream in(block);
    std::string line, out;
    while (std::getline(in, line)) out += std::string(size_t(spaces), ' ') + line + "\n";
    return out;
}

std::string kubeconfig_yaml(const TestApiServer& server, const KubeconfigSpec& spec) {
    std::string y = "apiVersion: v1\nkind: Config\ncurrent-context: test\nclusters:\n- name: test-cluster\n  cluster:\n";
    y += "    server: " + server.url() + "\n";
    if (spec.with_ca) y += "    certificate-authority: " + server.ca_path() + "\n";
    y += indent(spec.cluster_extra, 4);
    // An empty user still needs a mapping under "user:", so "{}" is written in its place.
    y += "users:\n- name: test-user\n  user:\n" + (spec.user.empty() ? std::string("    {}\n") : indent(spec.user, 4));
    y += "contexts:\n- name: test\n  context:\n    cluster: test-cluster\n    user: test-user\n";
    if (!spec.context_namespace.empty()) y += "    namespace: " + spec.context_namespace + "\n";
    return y;
}

KubeEnv::KubeEnv(const nlohmann::json& scenario, KubeconfigSpec spec)
    : server_(std::make_unique<TestApiServer>(scenario)) {
    write_kubeconfig(spec);
    kubeconfig_.emplace("KUBECONFIG", path_);
}

void KubeEnv::write_kubeconfig(const KubeconfigSpec& spec) {
    path_ = server_->write_file("kubeconfig", kubeconfig_yaml(*server_, spec));
}

}  // namespace trelvan::test
