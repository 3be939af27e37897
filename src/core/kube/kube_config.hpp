#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/date_time.hpp"
#include "core/base/result.hpp"

namespace trelvan::kube_config {

struct ClusterEntry {
    std::string server;
    std::string certificate_authority;       // a path, resolved against the file that names it
    std::string certificate_authority_data;  // base64 PEM
    bool insecure_skip_tls_verify = false;
    std::string tls_server_name;
    std::string proxy_url;
};

struct ExecEnvVar {
    std::string name;
    std::string value;
};

struct ExecConfig {
    std::string api_version;
    std::string command;  // resolved against the file's folder when it holds a '/'
    std::vector<std::string> args;
    std::vector<ExecEnvVar> env;
    std::string interactive_mode;
    std::string install_hint;
    bool provide_cluster_info = false;
};

struct UserEntry {
    std::string token;
    std::string token_file;
    std::string client_certificate;
    std::string client_certificate_data;
    std::string client_key;
    std::string client_key_data;
    std::string username;
    std::string password;
    std::optional<ExecConfig> exec;
    std::string auth_provider;  // name of an auth-provider entry; not supported
};

struct ContextEntry {
    std::string cluster;
    std::string user;
    std::string namespace_;
};

template <class T>
struct Named {
    std::string name;
    T value;
};

// A kubeconfig, or several merged: the first file that defines a name wins, and the first non-empty
// current-context wins.
struct Kubeconfig {
    std::vector<Named<ClusterEntry>> clusters;
    std::vector<Named<UserEntry>> users;
    std::vector<Named<ContextEntry>> contexts;
    std::string current_context;
    // What kubectl would refuse, worded as it words it: files that could not be read (the others are merged)
    // and a current context naming a context, cluster or user that is not there.
    std::vector<std::string> problems;

    const ClusterEntry* cluster(std::string_view name) const;
    const UserEntry* user(std::string_view name) const;
    const ContextEntry* context(std::string_view name) const;
    std::vector<std::string> context_names() const;

    // Parses one file's text; relative paths are taken against `base_dir`. `origin` names the file in errors.
    static Result<Kubeconfig> parse(const std::string& text, const std::string& base_dir, const std::string& origin);
    // Reads and merges the given files; missing files are skipped, an unreadable or invalid one is listed in
    // `problems`. An error when no file was found or none could be read.
    static Result<Kubeconfig> load_files(const std::vector<std::string>& paths);
    static bool any_exists(const std::vector<std::string>& paths);
    // The files of `KUBECONFIG` (colon separated), else ~/.kube/config.
    static Result<Kubeconfig> load();
    static std::vector<std::string> default_paths();

    void merge(Kubeconfig other);
};

// What an API request authenticates with, as of now.
struct Credentials {
    std::string token;
    std::optional<std::pair<std::string, std::string>> basic;
    std::string client_cert_pem;
    std::string client_key_pem;
};

// Runs an exec credential plugin and keeps its answer until it expires.
class ExecCredentialSource {
public:
    ExecCredentialSource(std::string user_name, ExecConfig config, std::string cluster_info_json);

    Result<Credentials> get();
    // Forgets the cached answer (after the server refused it).
    void invalidate();

    // Longest time a plugin may run.
    static constexpr std::chrono::seconds kPluginTimeout{120};

private:
    Result<Credentials> run();

    std::string user_name_;
    ExecConfig config_;
    std::string cluster_info_json_;
    std::mutex mutex_;
    std::optional<Credentials> cached_;
    std::optional<DateTime> expiry_;
};

// The user's credentials: fixed ones, a token file read again on each request, or an exec plugin.
class CredentialSource {
public:
    CredentialSource(std::string user_name, Credentials fixed, std::string token_file,
                     std::shared_ptr<ExecCredentialSource> exec)
        : user_name_(std::move(user_name)), fixed_(std::move(fixed)), token_file_(std::move(token_file)),
          exec_(std::move(exec)) {}

    Result<Credentials> get();
    void invalidate();
    bool refreshable() const { return exec_ != nullptr; }

private:
    std::string user_name_;
    Credentials fixed_;
    std::string token_file_;
    std::shared_ptr<ExecCredentialSource> exec_;
};

// Everything a client needs to talk to one context's API server.
struct ResolvedContext {
    std::string context;
    std::string server;
    std::optional<std::string> ca_pem;  // absent: the system store
    bool insecure_skip_tls_verify = false;
    std::string tls_server_name;
    std::string proxy_url;  // the cluster's "proxy-url", empty when not set
    std::string namespace_;
    std::shared_ptr<CredentialSource> credentials;
};

// Looks up the context, its cluster and user, and checks and loads what they refer to.
Result<ResolvedContext> resolve(const Kubeconfig& config, std::string_view context);

Result<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace trelvan::kube_config
