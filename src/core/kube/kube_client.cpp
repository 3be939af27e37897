/*
 * Sends requests to a Kubernetes API server through libcurl. KubeClient::create turns a resolved
 * kubeconfig context into a base URL, an optional connect-to rule and Host header, a checked proxy
 * and a shared ServerHealth. prepare builds a KubeTransfer whose State receives curl's header and
 * write callbacks, and finish maps curl's code and what those callbacks recorded into a
 * StreamResult. perform drives one transfer with a private multi handle, a stop signal and an idle
 * timeout, and get_json and stream_lines call it.
 */
#include "core/kube/kube_client.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/kube/stream_loop.hpp"
#include "core/logs/line_assembler.hpp"

namespace trelvan {
namespace {

// curl_global_init must run once before any other curl call. call_once makes that hold whichever
// thread first creates a client or parses a URL.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// What every client of one API server knows of its reachability. An outage is a run of failed connections
// to the server, two or more over a second or longer, with no request answered between them; the first
// answer after it is a recovery, which lets every follower waiting out a failed request ask again. One
// follower whose requests are dropped while the server answers the others has no outage, nor has a busy
// server that drops some connections and answers the rest: those followers keep their back-off.
struct ServerHealth {
    static constexpr std::chrono::milliseconds kOutage{1000};
    static constexpr int kOutageFailures = 2;

    std::mutex mutex;
    std::atomic<int> failures{0};  // in the current run; the fast path of `answered` reads it without the lock
    // Set under the mutex by the first failure of a run, and read when answered() ends that run.
    std::chrono::steady_clock::time_point failing_since;
    // Counts outages that have ended. KubeClient::recoveries reads it with acquire, which pairs
    // with the release increment.
    std::atomic<uint64_t> recoveries{0};

    void failed() {
        std::lock_guard lock(mutex);
        // Only the first failure of a run starts the clock, so the measured time covers the whole
        // run.
        if (failures.load(std::memory_order_relaxed) == 0) failing_since = std::chrono::steady_clock::now();
        failures.fetch_add(1, std::memory_order_relaxed);
    }
    void answered() {
        // This lock-free exit handles the common case: an answer with no failures pending.
        if (failures.load(std::memory_order_relaxed) == 0) return;
        {
            std::lock_guard lock(mutex);
            // exchange resets the run whether or not it counts as an outage, so any answer ends
            // it. For example, two failures and then an answer 500 ms after the first give run 2
            // but stay under kOutage, so no recovery is counted.
            const int run = failures.exchange(0, std::memory_order_relaxed);
            if (run < kOutageFailures || std::chrono::steady_clock::now() - failing_since < kOutage) return;
        }
        recoveries.fetch_add(1, std::memory_order_release);
        // The count rises before wake_all, so a follower woken here already sees the new value in
        // recoveries().
        StreamLoop::wake_all();
    }
};

namespace {

// Keeps one ServerHealth per key for the life of the process. Entries are never removed, so
// clients created later for the same key share the earlier history.
std::shared_ptr<ServerHealth> health_of(const std::string& server) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<ServerHealth>> servers;
    std::lock_guard lock(mutex);
    auto& entry = servers[server];
    if (!entry) entry = std::make_shared<ServerHealth>();
    return entry;
}

struct UrlParts {
    std::string scheme, host, port, path, user, password;
};

// Parses a URI with curl's parser; any scheme is accepted so the caller can name the one it refuses.
Result<UrlParts> parse_url(const std::string& text) {
    global_init();
    CURLU* u = curl_url();
    const CURLUcode rc = curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) {
        curl_url_cleanup(u);
        return make_error(curl_url_strerror(rc));
    }
    UrlParts parts;
    // A part that is absent or fails to read leaves its field empty. The port is asked for with
    // CURLU_DEFAULT_PORT, so a URL without one yields the scheme's default, such as 443 for https.
    auto get = [&](CURLUPart part, std::string& out, unsigned flags = 0) {
        char* v = nullptr;
        if (curl_url_get(u, part, &v, flags) == CURLUE_OK && v) out = v;
        curl_free(v);
    };
    get(CURLUPART_SCHEME, parts.scheme);
    get(CURLUPART_HOST, parts.host);
    get(CURLUPART_PORT, parts.port, CURLU_DEFAULT_PORT);
    get(CURLUPART_PATH, parts.path);
    get(CURLUPART_USER, parts.user);
    get(CURLUPART_PASSWORD, parts.password);
    curl_url_cleanup(u);
    return parts;
}

// An unset variable and an empty one both give the empty string, which callers treat as absent.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string lower(std::string s) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The text of an API error reply: the Status object's message and reason when there is one.
std::string status_error(long status, const std::string& body) {
    // A body that is not JSON, or JSON whose fields are not strings, throws and falls through to
    // the raw-text form.
    try {
        const auto doc = nlohmann::json::parse(body);
        if (doc.is_object() && doc.value("kind", "") == "Status") {
            const std::string msg = doc.value("message", "");
            const std::string reason = doc.value("reason", "");
            // For example, message "pods is forbidden", reason "Forbidden" and status 403 give
            // "pods is forbidden (Forbidden, status 403)". Without a reason the text is "pods is
            // forbidden (status 403)".
            return fmt::format("{} ({}{}status {})", msg.empty() ? "request failed" : msg, reason,
                               reason.empty() ? "" : ", ", status);
        }
    } catch (const std::exception&) {
    }
    // Otherwise the first 200 bytes of the body, with trailing newlines removed, stand for the
    // error. An empty body leaves only the status.
    std::string text = body.substr(0, 200);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.empty() ? fmt::format("request failed with status {}", status)
                        : fmt::format("{} (status {})", text, status);
}

}  // namespace

std::string redact_url(std::string_view url) {
    const size_t scheme_end = url.find("://");
    const size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const size_t at = url.find('@', start);
    const size_t slash = url.find('/', start);
    if (at == std::string_view::npos || (slash != std::string_view::npos && slash < at)) return std::string(url);
    const size_t colon = url.find(':', start);
    if (colon == std::string_view::npos || colon > at) return std::string(url);
    return fmt::format("{}***{}", url.substr(0, colon + 1), url.substr(at));
}

// Takes the kubeconfig's proxy-url first, then HTTPS_PROXY, then https_proxy, and validates that
// choice so the error names its source. A proxy that is set and enabled in the settings then
// replaces it. The winner must be an http URL, and an empty result means no proxy.
Result<std::string> choose_proxy(const std::optional<ProxySettings>& settings, const std::string& cluster_proxy) {
    std::string proxy;
    std::string source;
    if (!cluster_proxy.empty()) {
        proxy = cluster_proxy;
        source = "the kubeconfig's proxy-url";
    } else if (const std::string v = env("HTTPS_PROXY"); !v.empty()) {
        proxy = v;
        source = "HTTPS_PROXY";
    } else if (const std::string v2 = env("https_proxy"); !v2.empty()) {
        proxy = v2;
        source = "https_proxy";
    }
    if (!proxy.empty()) {
        if (auto parsed = parse_url(proxy); !parsed)
            return make_error(fmt::format("invalid proxy URL in {}: {}", source, parsed.message()));
    }
    if (settings && settings->use_proxy && !settings->proxy_url.empty()) {
        if (auto parsed = parse_url(settings->proxy_url); !parsed)
            return make_error(fmt::format("invalid proxy URL in the settings: {}", parsed.message()));
        proxy = settings->proxy_url;
    }
    if (proxy.empty()) return proxy;
    // This parse cannot fail, because every candidate was parsed above, so parts is used without a
    // check.
    const auto parts = parse_url(proxy);
    if (lower(parts->scheme) != "http")
        return make_error(fmt::format("proxy '{}' is not supported: only \"http\" proxies can tunnel to the API server",
                                      redact_url(proxy)));
    return proxy;
}

// Checks the server URL, its scheme, the proxy and the TLS options in that order. The first error
// is returned before any client is built.
Result<std::shared_ptr<KubeClient>> KubeClient::create(kube_config::ResolvedContext context, const Options& options) {
    global_init();
    auto server = parse_url(context.server);
    if (!server) return make_error(fmt::format("invalid server address of context '{}': {}", context.context,
                                               server.message()));
    const std::string scheme = lower(server->scheme);
    if (scheme != "https" && scheme != "http")
        return make_error(fmt::format("server address of context '{}' must be https", context.context));
    auto proxy = choose_proxy(options.proxy, context.proxy_url);
    if (!proxy) return proxy.error();
    // Checking nothing while a root certificate was named is surely not what was meant.
    if (context.insecure_skip_tls_verify && context.ca_pem)
        return make_error("specifying a root certificates file with the insecure flag is not allowed");

    std::shared_ptr<KubeClient> client(new KubeClient());
    std::string path = server->path;
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::string& host = server->host;
    if (!context.tls_server_name.empty() && context.tls_server_name != host) {
        // Name the TLS peer in the URL (SNI and certificate check), but connect to the real address.
        client->url_base_ = fmt::format("{}://{}:{}{}", scheme, context.tls_server_name, server->port, path);
        client->connect_to_ = fmt::format("{}:{}:{}:{}", context.tls_server_name, server->port, host, server->port);
        // The Host header keeps the kubeconfig's address, since the URL now names the TLS peer
        // instead.
        client->host_header_ = fmt::format("Host: {}:{}", host, server->port);
    } else {
        // The port is always written out, default or not, because parse_url asked for the default.
        client->url_base_ = fmt::format("{}://{}:{}{}", scheme, host, server->port, path);
    }
    client->proxy_ = std::move(*proxy);
    client->timeout_ = options.timeout;
    // The key joins the base URL and the connect-to rule. Clients reaching one address under the
    // same TLS name share outage state, while another name gets its own.
    client->health_ = health_of(client->url_base_ + " " + client->connect_to_);
    client->context_ = std::move(context);
    return client;
}

// Asks the credential source once, so a failure surfaces as a Status before any request is made.
// The credentials themselves are dropped here.
Status KubeClient::fetch_credentials() const {
    if (!context_.credentials) return {};
    auto creds = context_.credentials->get();
    if (!creds) return creds.error();
    return {};
}

std::string KubeClient::proxy_display() const { return redact_url(proxy_); }

uint64_t KubeClient::recoveries() const {
    return health_->recoveries.load(std::memory_order_acquire);
}

// Holds everything one transfer needs while curl runs it. curl's callbacks get a pointer to it,
// and finish reads the flags they leave.
struct KubeTransfer::State {
    KubeClient::Handlers handlers;
    // When set, the whole reply is collected here, up to kMaxBody, instead of being split into
    // lines for the handlers.
    std::string* body = nullptr;
    LineAssembler lines;
    std::string error_body;
    // Set when a 2xx header block ends. Until then, body bytes are an error reply kept in
    // error_body.
    bool opened = false;
    // The line consumer returned false, so the write callback aborted the transfer on purpose.
    bool consumer_ended = false;
    bool body_too_large = false;
    // Updated by every header and body callback; perform's idle timeout is measured from it.
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    std::optional<std::chrono::milliseconds> limit;  // the whole request's, or the blocking path's idle limit
    std::shared_ptr<kube_config::CredentialSource> credentials;
    std::shared_ptr<ServerHealth> health;
    // Owned here and freed in ~KubeTransfer, together with both header lists.
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* connect_to = nullptr;
    std::string auth_header;
    std::string url;
    // curl writes its detailed error text here, and finish appends it when it is not empty.
    char errbuf[CURL_ERROR_SIZE] = {0};

    // This is 0 until a status line arrives, which lets a connection failure be told apart from an
    // HTTP error.
    long status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

namespace {

using TransferState = KubeTransfer::State;

// A collected reply may reach 512 MiB, and at most 64 KiB of an error reply is kept.
constexpr size_t kMaxBody = size_t(512) << 20;
constexpr size_t kMaxErrorBody = size_t(64) << 10;

// curl calls this once per header line, and a blank line ends a header block. Only a 2xx status at
// that point opens the stream, so any other reply leaves the transfer unopened and its body goes
// to error_body.
size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<TransferState*>(user);
    t->last_activity = std::chrono::steady_clock::now();
    const size_t len = size * n;
    const std::string_view line(data, len);
    if (line == "\r\n" || line == "\n") {
        const long code = t->status();
        // The !opened check keeps on_open and the health update to one call each, even if a later
        // header block also ends with a 2xx status.
        if (code >= 200 && code < 300 && !t->opened) {
            t->opened = true;
            if (t->health) t->health->answered();
            if (t->handlers.on_open) t->handlers.on_open();
        }
    }
    // Returning the full length tells curl the header was taken; any other value would abort the
    // transfer.
    return len;
}

// Routes each body chunk: into error_body before the stream opens, into the body buffer when there
// is one, and otherwise through LineAssembler to on_line. Returning 0 aborts the transfer with a
// write error, and finish reports it using the flags set here.
size_t on_write(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<TransferState*>(user);
    t->last_activity = std::chrono::steady_clock::now();
    const size_t len = size * n;
    if (!t->opened) {
        if (t->error_body.size() < kMaxErrorBody) t->error_body.append(data, std::min(len, kMaxErrorBody));
        return len;
    }
    if (t->body) {
        // For example, 511 MiB already collected plus a 2 MiB chunk exceeds kMaxBody. The transfer
        // aborts, and finish reports "reply too large" instead of curl's write error.
        if (t->body->size() + len > kMaxBody) {
            t->body_too_large = true;
            return 0;
        }
        t->body->append(data, len);
        return len;
    }
    // The chunk comes again when the transfer resumes.
    if (t->handlers.may_receive && !t->handlers.may_receive()) return CURL_WRITEFUNC_PAUSE;
    // Lines go to on_line with the assembler's cut flag; whatever the assembler still holds at the
    // end is flushed by finish.
    const bool go_on = t->lines.feed(std::string_view(data, len), [&](std::string& line, bool cut) {
        return t->handlers.on_line(std::move(line), cut);
    });
    if (!go_on) {
        t->consumer_ended = true;
        return 0;
    }
    // after_chunk runs once per chunk, after all of that chunk's lines.
    if (t->handlers.after_chunk) t->handlers.after_chunk();
    return len;
}

// Whole seconds, rounded down, so 1500 ms prints as 1.
std::string seconds_text(std::chrono::milliseconds d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

}  // namespace

KubeTransfer::KubeTransfer() : s_(std::make_unique<State>()) {}

KubeTransfer::~KubeTransfer() {
    if (s_->easy) curl_easy_cleanup(s_->easy);
    curl_slist_free_all(s_->headers);
    curl_slist_free_all(s_->connect_to);
}

void* KubeTransfer::easy() const { return s_->easy; }
bool KubeTransfer::opened() const { return s_->opened; }
// A transfer that received any status line, even an error one, has replied; only connection-level
// failures leave the status at 0.
bool KubeTransfer::replied() const { return s_->opened || s_->status() != 0; }

// Credentials are fetched first, so a credential error returns before any curl state exists. With
// limit, the whole request, connecting included, must finish within it. Without limit, only
// connecting is bounded, by the client's timeout or by a very large value.
Result<std::unique_ptr<KubeTransfer>> KubeClient::prepare(std::string_view path, Handlers handlers, std::string* body,
                                                          std::optional<std::chrono::milliseconds> limit) const {
    // No credential source means empty credentials: no token, no basic auth and no client
    // certificate.
    auto creds = context_.credentials ? context_.credentials->get() : Result<kube_config::Credentials>(kube_config::Credentials{});
    if (!creds) return creds.error();

    // State lives on the heap behind the transfer, so the pointers given to curl below stay valid
    // when the unique_ptr moves.
    std::unique_ptr<KubeTransfer> transfer(new KubeTransfer());
    TransferState& t = *transfer->s_;
    t.easy = curl_easy_init();
    if (!t.easy) return make_error("could not create an HTTP transfer");
    t.handlers = std::move(handlers);
    t.body = body;
    t.limit = limit;
    t.credentials = context_.credentials;
    t.health = health_;
    CURL* easy = t.easy;

    t.url = url_base_ + std::string(path);
    curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
    // CURLOPT_PRIVATE lets code holding only the easy handle find its KubeTransfer again.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    // NOSIGNAL stops curl from using signals for its timeouts, which matters when transfers run
    // outside the main thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errbuf);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    // The proxy's CONNECT reply stays out of on_header, so its 200 cannot open the stream before
    // the API server has answered.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);

    t.headers = curl_slist_append(nullptr, "Accept: application/json, */*");
    if (!host_header_.empty()) t.headers = curl_slist_append(t.headers, host_header_.c_str());
    // A bearer token wins over basic credentials; a client certificate below can be added
    // alongside either.
    if (!creds->token.empty()) {
        t.auth_header = "Authorization: Bearer " + creds->token;
        t.headers = curl_slist_append(t.headers, t.auth_header.c_str());
    } else if (creds->basic) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, creds->basic->first.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, creds->basic->second.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
    if (!connect_to_.empty()) {
        t.connect_to = curl_slist_append(nullptr, connect_to_.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, t.connect_to);
    }

    if (context_.insecure_skip_tls_verify) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    } else if (context_.ca_pem) {
        // CURL_BLOB_COPY makes curl copy the PEM data, so the local blob may go out of scope after
        // setopt.
        curl_blob ca{const_cast<char*>(context_.ca_pem->data()), context_.ca_pem->size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
    }
    if (!creds->client_cert_pem.empty()) {
        curl_blob cert{const_cast<char*>(creds->client_cert_pem.data()), creds->client_cert_pem.size(),
                       CURL_BLOB_COPY};
        curl_blob key{const_cast<char*>(creds->client_key_pem.data()), creds->client_key_pem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_SSLCERT_BLOB, &cert);
        curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
        curl_easy_setopt(easy, CURLOPT_SSLKEY_BLOB, &key);
        curl_easy_setopt(easy, CURLOPT_SSLKEYTYPE, "PEM");
    }
    // An explicit proxy (or none) so curl does not pick its own from the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy_.c_str());
    // An empty NOPROXY list means no host bypasses the chosen proxy, whatever NO_PROXY says.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    // With a proxy, every request goes through a CONNECT tunnel, which is why choose_proxy accepts
    // only http proxies.
    if (!proxy_.empty()) curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
    if (limit) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(limit->count()));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(limit->count()));
    } else if (timeout_) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(timeout_->count()));
    } else {
        // Without any limit, the connect timeout is set to the largest 32-bit millisecond count
        // instead of curl's default.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(0x7fffffff));
    }
    return transfer;
}

// The checks run in priority order, so a deliberate end by the consumer or an oversized body wins
// over the write error that curl reports for both.
StreamResult KubeTransfer::finish(int code) {
    State& t = *s_;
    const auto result = CURLcode(code);
    StreamResult out;
    out.status = t.status();
    if (t.consumer_ended) {
        out.end = StreamEnd::ConsumerEnded;
    } else if (t.body_too_large) {
        out.end = StreamEnd::ReadFailed;
        out.error = "reply too large";
    } else if (result != CURLE_OK) {
        out.end = t.opened ? StreamEnd::ReadFailed : StreamEnd::RequestFailed;
        // Only a failure with no status line at all counts toward an outage; an HTTP error or a
        // dropped stream shows the server was reachable.
        if (!t.opened && out.status == 0 && t.health) t.health->failed();
        curl_off_t connected_after = 0;
        curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connected_after);
        // A nonzero connect time means the connection was made but no reply came within the limit.
        if (result == CURLE_OPERATION_TIMEDOUT && t.limit)
            out.error = connected_after > 0
                            ? fmt::format("no reply from the API server within {} s", seconds_text(*t.limit))
                            : fmt::format("could not connect to the API server within {} s", seconds_text(*t.limit));
        else
            out.error = t.errbuf[0] ? fmt::format("{}: {}", curl_easy_strerror(result), t.errbuf)
                                    : std::string(curl_easy_strerror(result));
    } else if (!t.opened) {
        out.end = StreamEnd::RequestFailed;
        // The message comes from the Status object or from the body kept in error_body.
        out.error = status_error(out.status, t.error_body);
    } else {
        out.end = StreamEnd::Ended;
        if (t.handlers.on_line) {
            bool delivered = false;
            (void)t.lines.finish([&](std::string& line, bool cut) {
                delivered = true;
                return t.handlers.on_line(std::move(line), cut);
            });
            if (delivered && t.handlers.after_chunk) t.handlers.after_chunk();
        }
    }
    // A 401 invalidates the credentials through their source whatever else happened; get_json
    // relies on this before its single retry.
    if (out.status == 401 && t.credentials) t.credentials->invalidate();
    return out;
}

// Runs one transfer on the calling thread with a private multi handle. Line callbacks here ignore
// the cut flag. The idle clock starts only once the connection is up (TLS done, or TCP connected
// for http), so slow connects are left to curl's connect timeout.
StreamResult KubeClient::perform(std::string_view path, const StopSignal* stop, const std::function<void()>* on_open,
                                 const std::function<bool(std::string&&)>* on_line, std::string* body) const {
    std::function<bool(std::string&&, bool)> lines;
    if (on_line) lines = [on_line](std::string&& line, bool) { return (*on_line)(std::move(line)); };
    auto transfer = prepare(path, Handlers{on_open ? *on_open : nullptr, std::move(lines), nullptr, nullptr}, body,
                            std::nullopt);
    if (!transfer) return {StreamEnd::RequestFailed, 0, transfer.message()};
    KubeTransfer::State& t = *(*transfer)->s_;
    CURL* easy = t.easy;

    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, easy);
    bool stopped = false, timed_out = false, connected = false;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        if (!running) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) result = msg->data.result;
            break;
        }
        // Stopping skips finish, so no credentials are invalidated and no outage failure is
        // counted; the handle is freed with the transfer.
        if (stop && stop->raised()) {
            stopped = true;
            break;
        }
        if (timeout_) {
            const auto now = std::chrono::steady_clock::now();
            if (!connected) {
                curl_off_t app = 0, plain = 0;
                curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &app);
                curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &plain);
                // For https, only a finished TLS handshake counts as connected. rfind at position
                // 0 is a prefix test on the base URL.
                if (app > 0 || (plain > 0 && url_base_.rfind("http:", 0) == 0)) {
                    connected = true;
                    t.last_activity = now;
                }
            } else if (now - t.last_activity > *timeout_) {
                timed_out = true;
                break;
            }
        }
        // Waits up to 100 ms for socket activity, which bounds how late a stop or a timeout is
        // noticed.
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);

    if (stopped) return {StreamEnd::Stopped, t.status(), {}};
    // When the consumer ended the stream itself, finish reports that, even if the timer also ran
    // out.
    if (timed_out && !t.consumer_ended) {
        StreamResult out{t.opened ? StreamEnd::ReadFailed : StreamEnd::RequestFailed, t.status(),
                         fmt::format("no reply from the API server within {} s", seconds_text(*timeout_))};
        if (out.status == 401 && t.credentials) t.credentials->invalidate();
        return out;
    }
    // The idle limit names itself in the connect timeout's message.
    if (!t.limit) t.limit = timeout_;
    return (*transfer)->finish(result);
}

// Collects the whole reply and parses it. A 401 from a refreshable credential source is retried
// once, after finish has invalidated the old credentials.
Result<nlohmann::json> KubeClient::get_json(std::string_view path, long* status) const {
    std::string body;
    StreamResult r = perform(path, nullptr, nullptr, nullptr, &body);
    if (r.status == 401 && context_.credentials && context_.credentials->refreshable()) {
        body.clear();
        r = perform(path, nullptr, nullptr, nullptr, &body);
    }
    // The status is written even on failure: for example 404, or 0 when no reply came.
    if (status) *status = r.status;
    if (r.end != StreamEnd::Ended) return make_error(std::move(r.error));
    try {
        return nlohmann::json::parse(body);
    } catch (const std::exception&) {
        return make_error(fmt::format("the API server's reply to {} is not JSON", path));
    }
}

// Streams the reply line by line until it ends, on_line returns false or stop is raised, then
// returns the outcome.
StreamResult KubeClient::stream_lines(std::string_view path, const StopSignal* stop,
                                      const std::function<void()>& on_open,
                                      const std::function<bool(std::string&&)>& on_line) const {
    return perform(path, stop, &on_open, &on_line, nullptr);
}

namespace kube_svc {

// Loads the kubeconfig again on every call and resolves the named context, passing load and
// resolve errors through unchanged.
Result<std::shared_ptr<KubeClient>> get_kube_client(const std::string& context,
                                                    const std::optional<ProxySettings>& proxy,
                                                    std::optional<std::chrono::milliseconds> timeout) {
    auto config = kube_config::Kubeconfig::load();
    if (!config) return config.error();
    auto resolved = kube_config::resolve(*config, context);
    if (!resolved) return resolved.error();
    return KubeClient::create(std::move(*resolved), KubeClient::Options{proxy, timeout});
}

}  // namespace kube_svc

}  // namespace trelvan
