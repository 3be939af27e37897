#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "core/kube/kube_client.hpp"
#include "core/kube/kube_config.hpp"
#include "core/kube/kube_svc.hpp"
#include "support/kube_fixture.hpp"

using namespace trelvan;
using namespace trelvan::test;
using namespace std::chrono_literals;

namespace {

const nlohmann::json kScenario = {
    {"tokens", {"good-token", "plugin-token"}},
    {"basic", nlohmann::json::array({nlohmann::json::array({"admin", "hunter2-password"})})},
    {"namespaces", {"default", "kube-system"}},
};

Result<nlohmann::json> list_namespaces(const std::optional<ProxySettings>& proxy = std::nullopt) {
    auto client = kube_svc::get_kube_client("test", proxy, 10s);
    if (!client) return client.error();
    return (*client)->get_json("/api/v1/namespaces");
}

std::string exec_plugin(TestApiServer& s, const std::string& name, const std::string& status_json) {
    const std::string path = s.write_file(name, "#!/bin/sh\n"
                                                "echo run >> \"$(dirname \"$0\")/" + name + ".runs\"\n"
                                                "printf '%s' \"$KUBERNETES_EXEC_INFO\" > \"$(dirname \"$0\")/" +
                                                    name + ".info\"\n"
                                                "printf '%s' \"$PLUGIN_GREETING\" > \"$(dirname \"$0\")/" + name +
                                                    ".env\"\n"
                                                "cat <<'JSON'\n" + status_json + "\nJSON\n");
    chmod(path.c_str(), 0755);
    return path;
}

size_t runs(TestApiServer& s, const std::string& name) {
    const std::string text = read_text(s.dir() + "/" + name + ".runs");
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(KubeClient, EachCredentialKindAuthenticates) {
    KubeEnv env(kScenario);
    auto& s = env.server();
    const std::string cert_b64 = kube_config::base64_encode(read_text(s.client_cert_path()));
    const std::string key_b64 = kube_config::base64_encode(read_text(s.client_key_path()));
    s.write_file("token.txt", "good-token\n");
    const std::string v1 = exec_plugin(s, "plugin-v1",
                                       R"({"apiVersion":"client.authentication.k8s.io/v1","kind":"ExecCredential",)"
                                       R"("status":{"token":"plugin-token"}})");
    std::string cert_json = nlohmann::json(read_text(s.client_cert_path())).dump();
    std::string key_json = nlohmann::json(read_text(s.client_key_path())).dump();
    const std::string v1beta1 = exec_plugin(
        s, "plugin-v1beta1",
        R"({"apiVersion":"client.authentication.k8s.io/v1beta1","kind":"ExecCredential","status":{)"
        R"("clientCertificateData":)" + cert_json + R"(,"clientKeyData":)" + key_json + "}}");

    struct Case {
        std::string name, user, auth, who;
    };
    const Case cases[] = {
        {"token", "token: good-token", "bearer", "good-token"},
        {"tokenFile", "tokenFile: token.txt", "bearer", "good-token"},
        {"tokenFile over token", "token: wrong-token\ntokenFile: token.txt", "bearer", "good-token"},
        {"cert files", "client-certificate: " + s.client_cert_path() + "\nclient-key: client.key", "cert", "cert-user"},
        {"cert data", "client-certificate-data: " + cert_b64 + "\nclient-key-data: " + key_b64, "cert", "cert-user"},
        {"basic", "username: admin\npassword: hunter2-password", "basic", "admin"},
        {"exec v1", "exec:\n  apiVersion: client.authentication.k8s.io/v1\n  command: ./plugin-v1\n"
                    "  interactiveMode: Never\n  env:\n  - name: PLUGIN_GREETING\n    value: hello",
         "bearer", "plugin-token"},
        {"exec v1beta1 cert", "exec:\n  apiVersion: client.authentication.k8s.io/v1beta1\n  command: " + v1beta1 +
                                  "\n  args: [--flag]\n  provideClusterInfo: true",
         "cert", "cert-user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.clear();
        env.write_kubeconfig({c.user, "", "", true});
        auto reply = list_namespaces();
        ASSERT_TRUE(reply) << reply.message();
        EXPECT_EQ((*reply)["kind"], "NamespaceList");
        const auto reqs = s.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0]["auth"], c.auth);
        EXPECT_EQ(reqs[0]["who"], c.who);
    }
    const auto info = nlohmann::json::parse(read_text(s.dir() + "/plugin-v1.info"));
    EXPECT_EQ(info["apiVersion"], "client.authentication.k8s.io/v1");
    EXPECT_EQ(info["kind"], "ExecCredential");
    EXPECT_EQ(info["spec"]["interactive"], false);
    EXPECT_FALSE(info["spec"].contains("cluster"));
    EXPECT_EQ(read_text(s.dir() + "/plugin-v1.env"), "hello");
    const auto beta = nlohmann::json::parse(read_text(s.dir() + "/plugin-v1beta1.info"));
    EXPECT_EQ(beta["spec"]["cluster"]["server"], s.url());
}

TEST(KubeClient, ExecCredentialIsRunAgainOnlyWhenExpired) {
    KubeEnv env(kScenario);
    auto& s = env.server();
    struct Case {
        std::string name, expiry;
        size_t runs_after_ten_requests;
    };
    const Case cases[] = {
        {"fresh", R"(,"expirationTimestamp":"2999-01-01T00:00:00Z")", 1},
        {"no-expiry", "", 1},
        {"expired", R"(,"expirationTimestamp":"2000-01-01T00:00:00Z")", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec_plugin(s, c.name, R"({"apiVersion":"client.authentication.k8s.io/v1","kind":"ExecCredential",)"
                               R"("status":{"token":"plugin-token")" + c.expiry + "}}");
        env.write_kubeconfig({"exec:\n  apiVersion: client.authentication.k8s.io/v1\n  command: ./" + c.name +
                                  "\n  interactiveMode: IfAvailable",
                              "", "", true});
        // Every list request and every tab builds a client of its own; they share the user's credential.
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(list_namespaces());
        EXPECT_EQ(runs(s, c.name), c.runs_after_ten_requests);
    }
}

TEST(KubeClient, RefusedCredentialsAndUnusableEntriesSayWhy) {
    KubeEnv env(kScenario);
    auto& s = env.server();
    const std::string failing = s.write_file("failing", "#!/bin/sh\necho 'login expired' >&2\nexit 3\n");
    chmod(failing.c_str(), 0755);
    struct Case {
        std::string name, user, cluster_extra, expected;
    };
    const Case cases[] = {
        {"wrong token", "token: wrong-token", "", "Unauthorized"},
        {"cert without key", "client-certificate: " + s.client_cert_path(), "", "user 'test-user': client-certificate is set without client-key"},
        {"missing token file", "tokenFile: nowhere.txt", "", "user 'test-user': tokenFile: cannot read"},
        {"bad base64", "client-certificate-data: '***'\nclient-key-data: '***'", "", "client-certificate-data is not valid base64"},
        {"auth provider", "auth-provider:\n  name: oidc", "", "auth-provider 'oidc' is not supported"},
        {"exec version", "exec:\n  apiVersion: client.authentication.k8s.io/v1alpha1\n  command: x", "",
         "exec apiVersion 'client.authentication.k8s.io/v1alpha1' is not supported"},
        {"exec fails", "exec:\n  apiVersion: client.authentication.k8s.io/v1\n  command: ./failing\n  interactiveMode: Never", "",
         "exec plugin '" + failing + "' failed with exit status 3: login expired"},
        {"missing plugin", "exec:\n  apiVersion: client.authentication.k8s.io/v1\n  command: no-such-plugin-xyz\n  interactiveMode: Never\n"
         "  installHint: install it from the vendor", "",
         "exec plugin 'no-such-plugin-xyz' could not be started: No such file or directory. install it from the vendor"},
        {"bad proxy url", "token: good-token", "proxy-url: 'http://[bad'", "invalid proxy URL in the kubeconfig's proxy-url"},
        {"insecure with a CA file", "token: good-token", "insecure-skip-tls-verify: true",
         "specifying a root certificates file with the insecure flag is not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.write_kubeconfig({c.user, c.cluster_extra, "", true});
        auto reply = list_namespaces();
        ASSERT_FALSE(reply);
        EXPECT_NE(reply.message().find(c.expected), std::string::npos) << reply.message();
        EXPECT_EQ(reply.message().find("wrong-token"), std::string::npos);
    }
    auto missing = kube_svc::get_kube_client("nope", std::nullopt, 10s);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "context 'nope' not found in the kubeconfig");
}

TEST(KubeClient, TlsTrustAndServerName) {
    KubeEnv env(kScenario);
    auto& s = env.server();
    struct Case {
        std::string name, cluster_extra;
        bool with_ca;
        bool ok;
        std::string host_header;
    };
    const std::string port = std::to_string(s.port());
    const Case cases[] = {
        {"own CA", "", true, true, "127.0.0.1:" + port},
        {"server name in certificate", "tls-server-name: kube.test", true, true, "127.0.0.1:" + port},
        {"server name not in certificate", "tls-server-name: other.test", true, false, ""},
        {"other CA", "certificate-authority-data: " + kube_config::base64_encode(read_text(s.other_ca_path())), false,
         false, ""},
        {"system store", "", false, false, ""},
        {"insecure", "insecure-skip-tls-verify: true", false, true, "127.0.0.1:" + port},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.clear();
        env.write_kubeconfig({"token: good-token", c.cluster_extra, "", c.with_ca});
        auto reply = list_namespaces();
        EXPECT_EQ(reply.ok(), c.ok) << (reply ? "" : reply.message());
        const auto reqs = s.requests();
        ASSERT_EQ(reqs.size(), c.ok ? 1u : 0u);
        if (c.ok) {
            EXPECT_EQ(reqs[0]["host"], c.host_header);
        }
    }
}

TEST(KubeClient, ProxyPrecedenceWithARealTunnel) {
    KubeEnv env(kScenario);
    auto& s = env.server();
    const std::string proxy = s.proxy_url();
    const std::string dead = "http://127.0.0.1:1";
    struct Case {
        std::string name;
        std::optional<ProxySettings> settings;
        std::string cluster_proxy, https_upper, https_lower;
        bool tunnel;
        std::string error;
    };
    const Case cases[] = {
        {"settings first", ProxySettings{true, proxy}, dead, dead, dead, true, ""},
        {"settings off", ProxySettings{false, dead}, proxy, dead, dead, true, ""},
        {"settings empty", ProxySettings{true, ""}, "", proxy, dead, true, ""},
        {"kubeconfig before env", std::nullopt, proxy, dead, dead, true, ""},
        {"HTTPS_PROXY", std::nullopt, "", proxy, dead, true, ""},
        {"empty HTTPS_PROXY skipped", std::nullopt, "", "", proxy, true, ""},
        {"direct", ProxySettings{false, ""}, "", "", "", false, ""},
        {"https proxy refused", ProxySettings{true, "https://127.0.0.1:3128"}, "", "", "", false,
         "only \"http\" proxies"},
        {"socks proxy refused", std::nullopt, "socks5://127.0.0.1:1080", "", "", false, "only \"http\" proxies"},
        {"settings not a URI", ProxySettings{true, "http://[::1"}, "", "", "", false,
         "invalid proxy URL in the settings: Bad IPv6 address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.clear();
        env.write_kubeconfig({"token: good-token", c.cluster_proxy.empty() ? "" : "proxy-url: " + c.cluster_proxy, "", true});
        ScopedEnv upper("HTTPS_PROXY", c.https_upper);
        ScopedEnv lower("https_proxy", c.https_lower);
        auto reply = list_namespaces(c.settings);
        if (!c.error.empty()) {
            ASSERT_FALSE(reply);
            EXPECT_NE(reply.message().find(c.error), std::string::npos) << reply.message();
            continue;
        }
        ASSERT_TRUE(reply) << reply.message();
        const auto tunnels = s.tunnels();
        ASSERT_EQ(tunnels.size(), c.tunnel ? 1u : 0u);
        if (c.tunnel) {
            EXPECT_EQ(tunnels[0]["method"], "CONNECT");
            EXPECT_EQ(tunnels[0]["target"], "127.0.0.1:" + std::to_string(s.port()));
        }
        EXPECT_EQ(s.requests().size(), 1u);
    }
}

TEST(KubeClient, ProxyCredentialsAreSentButNeverShown) {
    KubeEnv env(kScenario);
    auto& s = env.server();
    s.set({{"proxy_auth", "puser:proxy-secret"}});
    LogCapture logs;
    const std::string with_password = "http://puser:proxy-secret@127.0.0.1:" + std::to_string(s.proxy_port());
    auto ok = list_namespaces(ProxySettings{true, with_password});
    ASSERT_TRUE(ok) << ok.message();
    EXPECT_EQ(s.tunnels()[0]["user"], "puser");

    auto refused = list_namespaces(ProxySettings{true, "https://puser:proxy-secret@127.0.0.1:3128"});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.message().find("https://puser:***@127.0.0.1:3128"), std::string::npos) << refused.message();
    auto wrong = list_namespaces(ProxySettings{true, "http://puser:bad-secret@127.0.0.1:" + std::to_string(s.proxy_port())});
    ASSERT_FALSE(wrong);
    for (const auto& text : {refused.message(), wrong.message(), logs.all()}) {
        EXPECT_EQ(text.find("proxy-secret"), std::string::npos) << text;
        EXPECT_EQ(text.find("bad-secret"), std::string::npos) << text;
    }
}

TEST(Kubeconfig, MergesTheFilesOfKubeconfigAsListed) {
    TestApiServer s;
    const std::string a = s.write_file("a.yaml",
                                       "current-context: first\n"
                                       "clusters:\n- name: c\n  cluster:\n    server: https://a.example\n"
                                       "    certificate-authority: certs/ca.pem\n"
                                       "users:\n- name: u\n  user:\n    token: from-a\n"
                                       "contexts:\n- name: first\n  context: {cluster: c, user: u, namespace: ns-a}\n");
    const std::string b = s.write_file("b.yaml",
                                       "current-context: second\n"
                                       "clusters:\n- name: c\n  cluster:\n    server: https://b.example\n"
                                       "- name: d\n  cluster:\n    server: https://d.example\n"
                                       "contexts:\n- name: first\n  context: {cluster: d}\n"
                                       "- name: second\n  context: {cluster: d, user: u}\n");
    ScopedEnv kc("KUBECONFIG", a + ":" + s.dir() + "/missing.yaml::" + b);
    auto cfg = kube_config::Kubeconfig::load();
    ASSERT_TRUE(cfg) << cfg.message();
    EXPECT_EQ(cfg->current_context, "first");
    EXPECT_EQ(cfg->context_names(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(cfg->cluster("c")->server, "https://a.example");
    EXPECT_EQ(cfg->cluster("c")->certificate_authority, s.dir() + "/certs/ca.pem");
    EXPECT_EQ(cfg->cluster("d")->server, "https://d.example");
    EXPECT_EQ(cfg->context("first")->namespace_, "ns-a");
    EXPECT_EQ(cfg->context("second")->user, "u");

    s.write_file("bad.yaml", "clusters: [unclosed\n");
    ScopedEnv bad("KUBECONFIG", s.dir() + "/bad.yaml");
    auto broken = kube_config::Kubeconfig::load();
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.message().find("bad.yaml"), std::string::npos) << broken.message();

    ScopedEnv none("KUBECONFIG", s.dir() + "/missing.yaml");
    auto nothing = kube_config::Kubeconfig::load();
    ASSERT_FALSE(nothing);
    EXPECT_NE(nothing.message().find("no kubeconfig found"), std::string::npos);
}

TEST(Kubeconfig, AFileThatCannotBeReadIsNamedAsKubectlNamesItWhileTheOthersMerge) {
    TestApiServer s;
    const auto good = [&](const std::string& current) {
        return s.write_file("good-" + current + ".yaml",
                            "apiVersion: v1\nkind: Config\ncurrent-context: " + current +
                                "\nclusters:\n- name: c\n  cluster: {server: 'https://127.0.0.1:1'}\n"
                                "users:\n- name: u\n  user: {token: t}\ncontexts:\n"
                                "- name: a\n  context: {cluster: c, user: u}\n"
                                "- name: nouser\n  context: {cluster: c, user: ghost}\n"
                                "- name: nocluster\n  context: {cluster: ghost, user: u}\n");
    };
    const std::string bad = s.write_file("bad.yaml", "clusters: [unclosed\n");
    const std::string text = s.write_file("text.yaml", "hello world\n");
    const std::string missing = s.dir() + "/missing.yaml";
    const std::string bad_reason = "error loading config file \"" + bad + "\": yaml: line 2: ";
    struct Case {
        std::string name, kubeconfig;
        // The error when nothing could be read, else the start of each problem.
        std::string error;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"one bad file of three", good("a") + ":" + bad + ":" + missing, "", {bad_reason}},
        {"only a bad file", bad, bad_reason, {}},
        {"not a kubeconfig", text, "error loading config file \"" + text + "\": not a kubeconfig", {}},
        {"two bad files", text + ":" + bad, bad_reason, {}},
        {"current context without its user", good("nouser"), "", {"cannot locate user ghost"}},
        {"current context without its cluster", good("nocluster"), "", {"cannot locate cluster ghost"}},
        {"current context not there", good("zz"), "", {"context was not found for specified context: zz"}},
        {"all well", good("a") + ":" + missing, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv kc("KUBECONFIG", c.kubeconfig);
        auto cfg = kube_config::Kubeconfig::load();
        if (!c.error.empty()) {
            ASSERT_FALSE(cfg);
            EXPECT_NE(cfg.message().find(c.error), std::string::npos) << cfg.message();
            continue;
        }
        ASSERT_TRUE(cfg) << cfg.message();
        EXPECT_EQ(cfg->context_names(), (std::vector<std::string>{"a", "nouser", "nocluster"}));
        ASSERT_EQ(cfg->problems.size(), c.problems.size()) << ::testing::PrintToString(cfg->problems);
        for (size_t i = 0; i < c.problems.size(); ++i)
            EXPECT_EQ(cfg->problems[i].rfind(c.problems[i], 0), 0u) << cfg->problems[i];
    }
}

TEST(Kubeconfig, WithoutHomeItIsLookedUpInTheAccountsHome) {
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    ScopedEnv kc("KUBECONFIG", std::nullopt);
    for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv h("HOME", home);
        EXPECT_EQ(kube_config::Kubeconfig::default_paths(),
                  std::vector<std::string>{(std::filesystem::path(pw->pw_dir) / ".kube" / "config").string()});
    }
    ScopedEnv h("HOME", "/home/elsewhere");
    EXPECT_EQ(kube_config::Kubeconfig::default_paths(), std::vector<std::string>{"/home/elsewhere/.kube/config"});
}

TEST(KubeClient, ListRequestGivesUpAfterTenSecondsWithoutAnswer) {
    KubeEnv env(kScenario);
    env.server().set({{"hang", true}});
    KubeSvc svc(2);
    const auto start = std::chrono::steady_clock::now();
    auto promise = svc.get_namespaces("test", std::nullopt);
    ASSERT_TRUE(promise.wait_for(30s));
    const auto waited = std::chrono::steady_clock::now() - start;
    const auto* result = promise.peek();
    ASSERT_FALSE(*result);
    EXPECT_NE(result->message().find("no reply from the API server within 10 s"), std::string::npos)
        << result->message();
    EXPECT_GE(waited, 9500ms);
    env.server().set({{"hang", false}});
}
