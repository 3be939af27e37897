#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/kube/kube_config.hpp"
#include "core/sync/async.hpp"

namespace trelvan {

// The proxy part of the settings.
struct ProxySettings {
    bool use_proxy = false;
    std::string proxy_url;
};

// How a streamed request ended.
enum class StreamEnd {
    Ended,          // the server finished the body
    Stopped,        // the stop signal was raised
    ConsumerEnded,  // the line callback asked to stop
    RequestFailed,  // no successful reply: connection, TLS, proxy or an error status
    ReadFailed,     // the reply started and then broke
};

struct StreamResult {
    StreamEnd end = StreamEnd::Ended;
    long status = 0;
    std::string error;
};

class KubeTransfer;
struct ServerHealth;

// A client for one context's API server. Each request uses its own connection, so one client may be
// shared by many threads.
class KubeClient {
public:
    struct Options {
        std::optional<ProxySettings> proxy;
        // Connect and read timeout; none means no limit.
        std::optional<std::chrono::milliseconds> timeout;
    };

    static Result<std::shared_ptr<KubeClient>> create(kube_config::ResolvedContext context, const Options& options);

    // GET of a JSON document. `status` receives the reply's HTTP status (0 when none came).
    Result<nlohmann::json> get_json(std::string_view path, long* status = nullptr) const;

    // GET whose body is delivered line by line (line feed and a carriage return before it removed).
    // on_open runs once when a successful reply starts; on_line returning false ends the transfer. A raised
    // stop signal aborts the transfer within about 100 ms, also while the server sends nothing.
    StreamResult stream_lines(std::string_view path, const StopSignal* stop, const std::function<void()>& on_open,
                              const std::function<bool(std::string&&)>& on_line) const;

    // Builds one request for a caller's own multi handle (the stream loop); it starts when the caller adds
    // `easy()` to the multi. `limit`, when set, bounds the whole request; `body`, when set, takes the body whole.
    struct Handlers {
        std::function<void()> on_open;
        std::function<bool(std::string&&, bool cut)> on_line;  // false ends the transfer; cut: see LineAssembler
        std::function<bool()> may_receive;           // asked before each chunk: false pauses the transfer
        std::function<void()> after_chunk;           // after each chunk's lines
    };
    Result<std::unique_ptr<KubeTransfer>> prepare(std::string_view path, Handlers handlers, std::string* body,
                                                  std::optional<std::chrono::milliseconds> limit) const;

    // Gets the user's credential now (an exec plugin runs when nothing valid is cached).
    Status fetch_credentials() const;

    const std::string& default_namespace() const { return context_.namespace_; }
    const std::string& context_name() const { return context_.context; }
    // The proxy in use, password masked; empty when direct.
    std::string proxy_display() const;
    // How often this client's API server answered again after a connection to it had failed, counted over
    // every client of that server: a follower waiting out its back-off asks again when this moves.
    uint64_t recoveries() const;

private:
    KubeClient() = default;
    StreamResult perform(std::string_view path, const StopSignal* stop, const std::function<void()>* on_open,
                         const std::function<bool(std::string&&)>* on_line, std::string* body) const;

    kube_config::ResolvedContext context_;
    std::string url_base_;     // scheme://host:port[/prefix] used in request URLs
    std::string connect_to_;   // CURLOPT_CONNECT_TO entry for tls-server-name
    std::string host_header_;  // the server's own host when tls-server-name replaces it in the URL
    std::string proxy_;
    std::optional<std::chrono::milliseconds> timeout_;
    std::shared_ptr<ServerHealth> health_;
};

// One request of a client, driven by whoever holds its easy handle. Remove the handle from its multi before
// the transfer goes.
class KubeTransfer {
public:
    ~KubeTransfer();
    KubeTransfer(const KubeTransfer&) = delete;
    KubeTransfer& operator=(const KubeTransfer&) = delete;

    void* easy() const;
    // A successful reply has started.
    bool opened() const;
    // The server's reply, successful or not, has begun.
    bool replied() const;
    // How the transfer ended, once its multi reported `result` (a CURLcode).
    StreamResult finish(int result);

    struct State;

private:
    friend class KubeClient;
    KubeTransfer();
    std::unique_ptr<State> s_;
};

// Hides the password of a URL ("http://user:***@host:3128").
std::string redact_url(std::string_view url);

// The proxy a client for `context` uses: the enabled settings proxy, else the cluster's "proxy-url", else
// HTTPS_PROXY, else https_proxy (empty values skipped); empty means direct. Fails on a value that is not a
// URI or whose scheme is not "http".
Result<std::string> choose_proxy(const std::optional<ProxySettings>& settings, const std::string& cluster_proxy);

namespace kube_svc {

// Reads the kubeconfig and builds a client for the named context.
Result<std::shared_ptr<KubeClient>> get_kube_client(const std::string& context,
                                                    const std::optional<ProxySettings>& proxy,
                                                    std::optional<std::chrono::milliseconds> timeout);

}  // namespace kube_svc

}  // namespace trelvan
