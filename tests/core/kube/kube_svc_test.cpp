/*
 * Tests KubeSvc against a fake API server that KubeEnv builds from a JSON scenario. The cases
 * cover the namespace list with its leading "All" entry, the fallback to the kubeconfig context's
 * namespace when listing is forbidden, pods gathered per namespace in the order asked, and the
 * mapping from a pod phase to PodState. Each test calls an asynchronous method that returns a
 * Promise and awaits it through ready. It then checks the result, the requests the server recorded
 * and the log lines LogCapture counted.
 */
#include <gtest/gtest.h>

#include "core/kube/kube_svc.hpp"
#include "support/kube_fixture.hpp"

using namespace trelvan;
using namespace trelvan::test;
using namespace std::chrono_literals;

namespace {

// Waits up to 20 s for the promise. A timeout is recorded as a non-fatal test failure, and the
// value is then taken anyway, so callers assert on the result themselves.
template <class T>
T ready(Promise<T>& p) {
    EXPECT_TRUE(p.wait_for(20s));
    return *p.take();
}

// The scenario has two listed namespaces and one namespace item known only by its generateName.
// Its three pods are "web" with an init container and a creation time, "job" with neither, and
// "bare" with no spec and a null phase. These edge cases drive the pod expectations below.
nlohmann::json scenario() {
    return {
        {"tokens", {"good-token"}},
        {"namespaces", {"default", "team-a"}},
        {"namespace_items", nlohmann::json::array({{{"metadata", {{"generateName", "gen-"}}}}})},
        {"pods",
         {
             {{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"init", {"setup"}},
              {"containers", {"app", "sidecar"}}, {"created", "2024-03-01T10:00:00Z"}},
             {{"namespace", "team-a"}, {"name", "job"}, {"phase", "Succeeded"}, {"containers", {"run"}}},
             {{"namespace", "team-a"}, {"name", "bare"}, {"no_spec", true}, {"phase", nullptr}},
         }},
    };
}

}  // namespace

TEST(KubeSvc, NamespacesHeadedByAll) {
    KubeEnv env(scenario());
    KubeSvc svc(2);
    LogCapture logs;
    auto p = svc.get_namespaces("test", std::nullopt);
    auto result = ready(p);
    ASSERT_TRUE(result) << result.message();
    // The fields follow the order shown by debug_text in the last test: name, namespace, selected,
    // all_namespaces. The item that has only generateName becomes an entry named by that prefix,
    // placed after the listed namespaces.
    const std::vector<NamespaceData> expected{
        {"All", "", false, true}, {"default", "default", false, false}, {"team-a", "team-a", false, false},
        {"gen-", "gen-", false, false}};
    // Besides the result, exactly one request is expected: the plain namespace list with no query
    // string.
    EXPECT_EQ(*result, expected);
    EXPECT_EQ(logs.count_lines("info trelvan::kube_svc: Loading namespaces in context 'test'"), 1u);
    const auto reqs = env.server().requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["path"], "/api/v1/namespaces");
    EXPECT_EQ(reqs[0]["query"], "");

    // With both namespace sources emptied, the result is not empty: the "All" entry is always put
    // first.
    env.server().set({{"namespaces", nlohmann::json::array()}, {"namespace_items", nlohmann::json::array()}});
    auto empty = svc.get_namespaces("test", std::nullopt);
    auto only_all = ready(empty);
    ASSERT_TRUE(only_all);
    EXPECT_EQ(*only_all, (std::vector<NamespaceData>{{"All", "", false, true}}));
}

// The server forbids listing namespaces. A context namespace of "team-a" turns the failure into a
// one-entry list for that namespace. An empty context namespace leaves the 403 as the call's
// error. The forbidden answer is logged once in both cases.
TEST(KubeSvc, ForbiddenNamespaceListFallsBackToTheContextNamespace) {
    KubeEnv env(scenario());
    env.server().set({{"forbid_namespaces", true}});
    KubeSvc svc(2);
    struct Case {
        std::string context_namespace;
        bool ok;
    };
    for (const Case& c : {Case{"team-a", true}, Case{"", false}}) {
        SCOPED_TRACE(c.context_namespace);
        LogCapture logs;
        // The third field of the kubeconfig is the context namespace under test. A fresh
        // LogCapture per case keeps the log count at one.
        env.write_kubeconfig({"token: good-token", "", c.context_namespace, true});
        auto p = svc.get_namespaces("test", std::nullopt);
        auto result = ready(p);
        EXPECT_EQ(logs.count_lines("info trelvan::kube_svc: Loading namespaces failed: namespaces is forbidden"), 1u)
            << logs.all();
        ASSERT_EQ(result.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*result, (std::vector<NamespaceData>{{"team-a", "team-a", false, false}}));
        } else {
            EXPECT_NE(result.message().find("Forbidden, status 403"), std::string::npos) << result.message();
        }
    }
}

// The namespaces are given as team-a first and then default, and the pods come back grouped in
// that order, not in server order. Init containers precede the main containers ("setup" before
// "app"). A pod without a creation time shows created_at None. "bare", with no spec and a null
// phase, gets an empty container list and Undefined.
TEST(KubeSvc, PodsOfEachNamespaceInOrder) {
    KubeEnv env(scenario());
    KubeSvc svc(2);
    LogCapture logs;
    const std::vector<NamespaceData> namespaces{{"team-a", "team-a", true, false}, {"default", "default", true, false}};
    auto p = svc.get_pods(namespaces, "test", std::nullopt);
    auto result = ready(p);
    ASSERT_TRUE(result) << result.message();
    ASSERT_EQ(result->size(), 3u);
    EXPECT_EQ(debug_text((*result)[0]),
              R"(PodData { created_at: None, name: "job", namespace: "team-a", selected: false, containers: ["run"], state: Succeeded })");
    EXPECT_EQ(debug_text((*result)[1]),
              R"(PodData { created_at: None, name: "bare", namespace: "team-a", selected: false, containers: [], state: Undefined })");
    EXPECT_EQ(debug_text((*result)[2]),
              R"(PodData { created_at: 2024-03-01T10:00:00.000000000Z, name: "web", namespace: "default", selected: false, containers: ["setup", "app", "sidecar"], state: Running })");
    EXPECT_EQ(logs.count_lines("Loading pods for namespaces 'team-a, default' in context 'test'"), 1u);

    // Requests are cleared so that only the next calls are counted. The "All" entry's empty
    // namespace yields a path with an empty segment that lists pods across namespaces. An empty
    // selection returns no pods without any request, which is why exactly one request is recorded.
    env.server().clear();
    auto all = svc.get_pods({{"All", "", false, true}}, "test", std::nullopt);
    auto all_pods = ready(all);
    ASSERT_TRUE(all_pods);
    EXPECT_EQ(all_pods->size(), 3u);
    auto none = svc.get_pods({}, "test", std::nullopt);
    auto no_pods = ready(none);
    ASSERT_TRUE(no_pods);
    EXPECT_TRUE(no_pods->empty());
    const auto reqs = env.server().requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["path"], "/api/v1/namespaces//pods");

    // Forbidding pods in "default" alone fails the whole call, even though team-a is still
    // readable.
    env.server().set({{"forbid_pods", {"default"}}});
    auto failing = svc.get_pods(namespaces, "test", std::nullopt);
    auto failed = ready(failing);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.message().find("pods is forbidden"), std::string::npos);
}

// Only the exact phase names map to states, and "Failed" maps to Terminated. A lowercase name,
// "Unknown", a missing phase and a null status pointer all give Undefined.
TEST(KubeSvc, PodStateFromPhase) {
    const std::pair<nlohmann::json, PodState> cases[] = {
        {{{"phase", "Pending"}}, PodState::Pending},     {{{"phase", "Running"}}, PodState::Running},
        {{{"phase", "Failed"}}, PodState::Terminated},   {{{"phase", "Succeeded"}}, PodState::Succeeded},
        {{{"phase", "running"}}, PodState::Undefined},   {{{"phase", "Unknown"}}, PodState::Undefined},
        {nlohmann::json::object(), PodState::Undefined},
    };
    for (const auto& [status, state] : cases) EXPECT_EQ(pod_state_from_phase(&status), state) << status;
    EXPECT_EQ(pod_state_from_phase(nullptr), PodState::Undefined);
    EXPECT_EQ(debug_text(NamespaceData{"All", "", false, true}),
              R"(NamespaceData { name: "All", namespace: "", selected: false, all_namespaces: true })");
}
