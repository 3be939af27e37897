#include "core/kube/kube_config.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "core/base/util.hpp"

extern char** environ;

namespace trelvan::kube_config {
namespace {

namespace fs = std::filesystem;

std::string str(const YAML::Node& node, const char* key) {
    const YAML::Node v = node[key];
    if (!v || v.IsNull() || !v.IsScalar()) return {};
    return v.as<std::string>();
}

bool boolean(const YAML::Node& node, const char* key) {
    const YAML::Node v = node[key];
    if (!v || !v.IsScalar()) return false;
    return v.as<bool>(false);
}

std::string resolve_path(const std::string& path, const std::string& base_dir) {
    if (path.empty() || base_dir.empty() || fs::path(path).is_absolute()) return path;
    return (fs::path(base_dir) / path).lexically_normal().string();
}

Result<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error(fmt::format("cannot read '{}': {}", path, std::strerror(errno)));
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

template <class T, class F>
void read_list(const YAML::Node& root, const char* key, const char* inner, std::vector<Named<T>>& out, F parse) {
    const YAML::Node list = root[key];
    if (!list || !list.IsSequence()) return;
    for (const auto& item : list) {
        if (!item.IsMap()) continue;
        Named<T> n;
        n.name = str(item, "name");
        const YAML::Node body = item[inner];
        n.value = parse(body && body.IsMap() ? body : YAML::Node(YAML::NodeType::Map));
        out.push_back(std::move(n));
    }
}

template <class T>
const T* find(const std::vector<Named<T>>& list, std::string_view name) {
    for (const auto& n : list)
        if (n.name == name) return &n.value;
    return nullptr;
}

template <class T>
void merge_list(std::vector<Named<T>>& into, std::vector<Named<T>>&& from) {
    for (auto& n : from)
        if (!find(into, n.name)) into.push_back(std::move(n));
}

}  // namespace

const ClusterEntry* Kubeconfig::cluster(std::string_view name) const { return find(clusters, name); }
const UserEntry* Kubeconfig::user(std::string_view name) const { return find(users, name); }
const ContextEntry* Kubeconfig::context(std::string_view name) const { return find(contexts, name); }

std::vector<std::string> Kubeconfig::context_names() const {
    std::vector<std::string> names;
    for (const auto& c : contexts) names.push_back(c.name);
    return names;
}

Result<Kubeconfig> Kubeconfig::parse(const std::string& text, const std::string& base_dir,
                                     const std::string& origin) {
    Kubeconfig cfg;
    try {
        const YAML::Node root = YAML::Load(text);
        if (!root || root.IsNull()) return cfg;
        if (!root.IsMap()) return make_error(fmt::format("not a kubeconfig: '{}' holds no mapping", origin));
        cfg.current_context = str(root, "current-context");
        read_list<ClusterEntry>(root, "clusters", "cluster", cfg.clusters, [&](const YAML::Node& n) {
            ClusterEntry c;
            c.server = str(n, "server");
            c.certificate_authority = resolve_path(str(n, "certificate-authority"), base_dir);
            c.certificate_authority_data = str(n, "certificate-authority-data");
            c.insecure_skip_tls_verify = boolean(n, "insecure-skip-tls-verify");
            c.tls_server_name = str(n, "tls-server-name");
            c.proxy_url = str(n, "proxy-url");
            return c;
        });
        read_list<UserEntry>(root, "users", "user", cfg.users, [&](const YAML::Node& n) {
            UserEntry u;
            u.token = str(n, "token");
            u.token_file = resolve_path(str(n, "tokenFile"), base_dir);
            u.client_certificate = resolve_path(str(n, "client-certificate"), base_dir);
            u.client_certificate_data = str(n, "client-certificate-data");
            u.client_key = resolve_path(str(n, "client-key"), base_dir);
            u.client_key_data = str(n, "client-key-data");
            u.username = str(n, "username");
            u.password = str(n, "password");
            if (const YAML::Node ap = n["auth-provider"]; ap && ap.IsMap()) {
                u.auth_provider = str(ap, "name");
                if (u.auth_provider.empty()) u.auth_provider = "(unnamed)";
            }
            if (const YAML::Node ex = n["exec"]; ex && ex.IsMap()) {
                ExecConfig e;
                e.api_version = str(ex, "apiVersion");
                e.command = str(ex, "command");
                if (e.command.find('/') != std::string::npos) e.command = resolve_path(e.command, base_dir);
                if (const YAML::Node args = ex["args"]; args && args.IsSequence())
                    for (const auto& a : args) e.args.push_back(a.as<std::string>());
                if (const YAML::Node env = ex["env"]; env && env.IsSequence())
                    for (const auto& v : env) e.env.push_back({str(v, "name"), str(v, "value")});
                e.interactive_mode = str(ex, "interactiveMode");
                e.install_hint = str(ex, "installHint");
                e.provide_cluster_info = boolean(ex, "provideClusterInfo");
                u.exec = std::move(e);
            }
            return u;
        });
        read_list<ContextEntry>(root, "contexts", "context", cfg.contexts, [&](const YAML::Node& n) {
            return ContextEntry{str(n, "cluster"), str(n, "user"), str(n, "namespace")};
        });
    } catch (const YAML::Exception& e) {
        return make_error(fmt::format("yaml: line {}: {}", e.mark.line + 1, e.msg));
    } catch (const std::exception& e) {
        return make_error(fmt::format("yaml: {}", e.what()));
    }
    return cfg;
}

void Kubeconfig::merge(Kubeconfig other) {
    merge_list(clusters, std::move(other.clusters));
    merge_list(users, std::move(other.users));
    merge_list(contexts, std::move(other.contexts));
    if (current_context.empty()) current_context = std::move(other.current_context);
}

Result<Kubeconfig> Kubeconfig::load_files(const std::vector<std::string>& paths) {
    Kubeconfig merged;
    bool any = false;
    std::vector<std::string> unreadable;
    for (const auto& path : paths) {
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        // As kubectl: a file that cannot be read is named with its reason, and the others still merge.
        auto text = read_file(path);
        const std::string base = fs::absolute(path, ec).parent_path().string();
        auto cfg = text ? parse(*text, base, path) : Result<Kubeconfig>(text.error());
        if (!cfg) {
            unreadable.push_back(fmt::format("error loading config file \"{}\": {}", path, cfg.message()));
            continue;
        }
        merged.merge(std::move(*cfg));
        any = true;
    }
    if (!any && unreadable.empty()) {
        std::string list;
        for (const auto& p : paths) list += (list.empty() ? "" : ", ") + p;
        return make_error(
            fmt::format("no kubeconfig found (looked for {})",
                        list.empty() ? "nothing: KUBECONFIG is not set and there is no home directory" : list));
    }
    if (!any) {
        std::string all;
        for (const auto& p : unreadable) all += (all.empty() ? "" : "\n") + p;
        return make_error(std::move(all));
    }
    merged.problems = std::move(unreadable);
    if (!merged.current_context.empty()) {
        const ContextEntry* current = merged.context(merged.current_context);
        if (!current)
            merged.problems.push_back(
                fmt::format("context was not found for specified context: {}", merged.current_context));
        else if (!current->cluster.empty() && !merged.cluster(current->cluster))
            merged.problems.push_back(fmt::format("cannot locate cluster {}", current->cluster));
        else if (!current->user.empty() && !merged.user(current->user))
            merged.problems.push_back(fmt::format("cannot locate user {}", current->user));
    }
    return merged;
}

bool Kubeconfig::any_exists(const std::vector<std::string>& paths) {
    std::error_code ec;
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return fs::exists(p, ec); });
}

std::vector<std::string> Kubeconfig::default_paths() {
    std::vector<std::string> paths;
    if (const char* env = std::getenv("KUBECONFIG"); env && *env) {
        std::string_view rest(env);
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string_view part = rest.substr(0, colon);
            if (!part.empty() && std::find(paths.begin(), paths.end(), part) == paths.end())
                paths.emplace_back(part);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        if (!paths.empty()) return paths;
    }
    if (const auto home = util::home_dir()) paths.push_back((*home / ".kube" / "config").string());
    return paths;
}

Result<Kubeconfig> Kubeconfig::load() { return load_files(default_paths()); }

Result<std::string> base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+' || c == '-') return 62;
        if (c == '/' || c == '_') return 63;
        return -1;
    };
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const int v = value(c);
        if (v < 0 || padding) return make_error("not valid base64");
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xff));
        }
    }
    if (bits >= 6) return make_error("not valid base64");
    return out;
}

std::string base64_encode(std::string_view bytes) {
    static const char* kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kChars[(v >> s) & 63]);
    }
    if (i < bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
        out.push_back(kChars[(v >> 18) & 63]);
        out.push_back(kChars[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kChars[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

namespace {

// A file or an inline base64 value of an entry; empty when neither is set.
Result<std::string> file_or_data(const std::string& what, const std::string& entry, const std::string& path,
                                 const std::string& data) {
    if (!data.empty()) {
        auto decoded = base64_decode(data);
        if (!decoded) return make_error(fmt::format("{}: {}-data is not valid base64", entry, what));
        return decoded;
    }
    if (path.empty()) return std::string();
    auto text = read_file(path);
    if (!text) return make_error(fmt::format("{}: {}: {}", entry, what, text.message()));
    return text;
}

std::string cluster_info_json(const ResolvedContext& ctx, const ClusterEntry& cluster) {
    nlohmann::json c = {{"server", ctx.server}};
    if (!cluster.tls_server_name.empty()) c["tls-server-name"] = cluster.tls_server_name;
    if (cluster.insecure_skip_tls_verify) c["insecure-skip-tls-verify"] = true;
    if (ctx.ca_pem) c["certificate-authority-data"] = base64_encode(*ctx.ca_pem);
    if (!cluster.proxy_url.empty()) c["proxy-url"] = cluster.proxy_url;
    return c.dump();
}

}  // namespace

namespace {

// One plugin cache per user entry for the whole program: every client built for the same user and plugin
// settings shares it, so a plugin runs once per credential, not once per request or tab.
std::shared_ptr<ExecCredentialSource> shared_exec_source(const std::string& user, const ExecConfig& e,
                                                         std::string cluster_info, const std::string& server) {
    nlohmann::json key = {user, server, e.api_version, e.command, e.args, e.interactive_mode, cluster_info};
    for (const auto& v : e.env) key.push_back({v.name, v.value});
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<ExecCredentialSource>> sources;
    std::lock_guard lock(mutex);
    auto& slot = sources[key.dump()];
    if (!slot) slot = std::make_shared<ExecCredentialSource>(user, e, std::move(cluster_info));
    return slot;
}

}  // namespace

Result<ResolvedContext> resolve(const Kubeconfig& config, std::string_view context) {
    const ContextEntry* ctx = config.context(context);
    if (!ctx) return make_error(fmt::format("context '{}' not found in the kubeconfig", context));
    const std::string ctx_label = fmt::format("context '{}'", context);
    if (ctx->cluster.empty()) return make_error(fmt::format("{}: names no cluster", ctx_label));
    const ClusterEntry* cluster = config.cluster(ctx->cluster);
    if (!cluster)
        return make_error(fmt::format("{}: cluster '{}' not found in the kubeconfig", ctx_label, ctx->cluster));
    const std::string cluster_label = fmt::format("cluster '{}'", ctx->cluster);
    if (cluster->server.empty()) return make_error(fmt::format("{}: no server address", cluster_label));

    ResolvedContext out;
    out.context = std::string(context);
    out.server = cluster->server;
    while (out.server.size() > 1 && out.server.back() == '/') out.server.pop_back();
    out.insecure_skip_tls_verify = cluster->insecure_skip_tls_verify;
    out.tls_server_name = cluster->tls_server_name;
    out.proxy_url = cluster->proxy_url;
    out.namespace_ = ctx->namespace_;
    auto ca = file_or_data("certificate-authority", cluster_label, cluster->certificate_authority,
                           cluster->certificate_authority_data);
    if (!ca) return ca.error();
    if (!ca->empty()) out.ca_pem = std::move(*ca);

    Credentials fixed;
    std::string token_file;
    std::shared_ptr<ExecCredentialSource> exec;
    std::string user_label = "anonymous user";
    if (!ctx->user.empty()) {
        const UserEntry* user = config.user(ctx->user);
        if (!user) return make_error(fmt::format("{}: user '{}' not found in the kubeconfig", ctx_label, ctx->user));
        user_label = fmt::format("user '{}'", ctx->user);
        if (!user->auth_provider.empty())
            return make_error(fmt::format("{}: auth-provider '{}' is not supported; use an exec credential plugin",
                                          user_label, user->auth_provider));
        auto cert = file_or_data("client-certificate", user_label, user->client_certificate,
                                 user->client_certificate_data);
        if (!cert) return cert.error();
        auto key = file_or_data("client-key", user_label, user->client_key, user->client_key_data);
        if (!key) return key.error();
        if (cert->empty() != key->empty())
            return make_error(fmt::format("{}: {} is set without {}", user_label,
                                          cert->empty() ? "client-key" : "client-certificate",
                                          cert->empty() ? "client-certificate" : "client-key"));
        fixed.client_cert_pem = std::move(*cert);
        fixed.client_key_pem = std::move(*key);
        // As kubectl: a token file, read on each request, wins over a token written in the kubeconfig.
        if (!user->token_file.empty()) {
            auto probe = read_file(user->token_file);
            if (!probe) return make_error(fmt::format("{}: tokenFile: {}", user_label, probe.message()));
            token_file = user->token_file;
        } else {
            fixed.token = user->token;
        }
        if (!user->username.empty() || !user->password.empty()) {
            if (!fixed.token.empty() || !token_file.empty())
                return make_error(fmt::format("{}: both a token and a username/password are set", user_label));
            fixed.basic = {user->username, user->password};
        }
        if (user->exec) {
            const ExecConfig& e = *user->exec;
            if (e.command.empty()) return make_error(fmt::format("{}: exec names no command", user_label));
            if (e.api_version != "client.authentication.k8s.io/v1" &&
                e.api_version != "client.authentication.k8s.io/v1beta1")
                return make_error(fmt::format("{}: exec apiVersion '{}' is not supported (use "
                                              "client.authentication.k8s.io/v1 or v1beta1)",
                                              user_label, e.api_version));
            if (e.interactive_mode == "Always")
                return make_error(fmt::format("{}: exec plugin needs an interactive terminal "
                                              "(interactiveMode Always)",
                                              user_label));
            exec = shared_exec_source(ctx->user, e,
                                      e.provide_cluster_info ? cluster_info_json(out, *cluster) : std::string(),
                                      out.server);
        }
    }
    out.credentials = std::make_shared<CredentialSource>(user_label, std::move(fixed), token_file, exec);
    return out;
}

Result<Credentials> CredentialSource::get() {
    Credentials c = fixed_;
    if (!token_file_.empty()) {
        auto token = read_file(token_file_);
        if (!token) return make_error(fmt::format("{}: tokenFile: {}", user_name_, token.message()));
        std::string t = std::move(*token);
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
        c.token = std::move(t);
    }
    if (exec_ && c.token.empty() && c.client_cert_pem.empty()) {
        auto from_plugin = exec_->get();
        if (!from_plugin) return from_plugin.error();
        if (!from_plugin->token.empty()) c.token = from_plugin->token;
        if (!from_plugin->client_cert_pem.empty()) {
            c.client_cert_pem = from_plugin->client_cert_pem;
            c.client_key_pem = from_plugin->client_key_pem;
        }
    }
    return c;
}

void CredentialSource::invalidate() {
    if (exec_) exec_->invalidate();
}

ExecCredentialSource::ExecCredentialSource(std::string user_name, ExecConfig config, std::string cluster_info_json)
    : user_name_(std::move(user_name)), config_(std::move(config)), cluster_info_json_(std::move(cluster_info_json)) {}

Result<Credentials> ExecCredentialSource::get() {
    std::lock_guard lock(mutex_);
    if (cached_ && (!expiry_ || now_utc() < *expiry_)) return *cached_;
    cached_.reset();
    expiry_.reset();
    return run();
}

void ExecCredentialSource::invalidate() {
    std::lock_guard lock(mutex_);
    cached_.reset();
    expiry_.reset();
}

namespace {

struct ProcessOutput {
    int exit_status = -1;
    bool timed_out = false;
    std::string out;
    std::string err;
};

Result<ProcessOutput> run_process(const std::string& command, const std::vector<std::string>& args,
                                  const std::vector<std::pair<std::string, std::string>>& env_overrides,
                                  std::chrono::milliseconds timeout) {
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return make_error(std::strerror(errno));
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return make_error(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<std::string> env_strings;
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        const std::string_view key = kv.substr(0, kv.find('='));
        bool overridden = false;
        for (const auto& [k, _] : env_overrides) overridden |= (k == key);
        if (!overridden) env_strings.emplace_back(kv);
    }
    for (const auto& [k, v] : env_overrides) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{command};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, command.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return make_error(std::strerror(rc));
    }

    ProcessOutput result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[4096];
    while (open_fds > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, int(std::min<int64_t>(left.count(), 1000))) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                std::string& into = i == 0 ? result.out : result.err;
                if (into.size() < (1u << 20)) into.append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string first_line(std::string_view text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
    text = text.substr(0, text.find('\n'));
    if (text.size() > 300) text = text.substr(0, 300);
    return std::string(text);
}

}  // namespace

Result<Credentials> ExecCredentialSource::run() {
    nlohmann::json info = {{"apiVersion", config_.api_version},
                           {"kind", "ExecCredential"},
                           {"spec", {{"interactive", false}}}};
    if (!cluster_info_json_.empty()) info["spec"]["cluster"] = nlohmann::json::parse(cluster_info_json_, nullptr, false);
    std::vector<std::pair<std::string, std::string>> env;
    for (const auto& v : config_.env) env.emplace_back(v.name, v.value);
    env.emplace_back("KUBERNETES_EXEC_INFO", info.dump());

    const std::string label = fmt::format("user '{}': exec plugin '{}'", user_name_, config_.command);
    auto output = run_process(config_.command, config_.args, env, kPluginTimeout);
    if (!output)
        return make_error(fmt::format("{} could not be started: {}{}{}", label, output.message(),
                                      config_.install_hint.empty() ? "" : ". ", first_line(config_.install_hint)));
    if (output->timed_out)
        return make_error(fmt::format("{} did not finish within {} s", label, kPluginTimeout.count()));
    if (output->exit_status != 0) {
        const std::string why = first_line(output->err);
        return make_error(fmt::format("{} failed with exit status {}{}{}", label, output->exit_status,
                                      why.empty() ? "" : ": ", why));
    }
    try {
        const auto doc = nlohmann::json::parse(output->out);
        if (doc.value("kind", "") != "ExecCredential")
            return make_error(fmt::format("{} returned no ExecCredential", label));
        if (doc.value("apiVersion", "") != config_.api_version)
            return make_error(fmt::format("{} returned apiVersion '{}', expected '{}'", label,
                                          doc.value("apiVersion", ""), config_.api_version));
        const auto status = doc.find("status");
        if (status == doc.end() || !status->is_object())
            return make_error(fmt::format("{} returned no status", label));
        Credentials c;
        c.token = status->value("token", "");
        c.client_cert_pem = status->value("clientCertificateData", "");
        c.client_key_pem = status->value("clientKeyData", "");
        if (c.token.empty() && c.client_cert_pem.empty())
            return make_error(fmt::format("{} returned neither a token nor a client certificate", label));
        if (c.client_cert_pem.empty() != c.client_key_pem.empty())
            return make_error(fmt::format("{} returned a client certificate without its key", label));
        if (const std::string exp = status->value("expirationTimestamp", ""); !exp.empty()) {
            const auto when = DateTime::parse_rfc3339(exp);
            if (!when) return make_error(fmt::format("{} returned an invalid expirationTimestamp", label));
            expiry_ = when;
        }
        cached_ = c;
        return c;
    } catch (const std::exception&) {
        return make_error(fmt::format("{} returned output that is not an ExecCredential JSON document", label));
    }
}

}  // namespace trelvan::kube_config
