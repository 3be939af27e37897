#pragma once

#include "support/log_capture.hpp"

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>

namespace trelvan::test {

// The test API server (tests/support/test_api_server.py) as a child process on 127.0.0.1, with its own
// CA, server and client certificates in a temporary folder. Killed when the fixture goes.
class TestApiServer {
public:
    explicit TestApiServer(const nlohmann::json& scenario = nlohmann::json::object());
    ~TestApiServer();
    TestApiServer(const TestApiServer&) = delete;
    TestApiServer& operator=(const TestApiServer&) = delete;

    int port() const { return port_; }
    int proxy_port() const { return proxy_port_; }
    std::string url() const;        // https://127.0.0.1:<port>
    std::string proxy_url() const;  // http://127.0.0.1:<proxy port>
    const std::string& dir() const { return dir_; }
    const std::string& ca_path() const { return ca_; }
    const std::string& other_ca_path() const { return other_ca_; }
    const std::string& client_cert_path() const { return client_cert_; }
    const std::string& client_key_path() const { return client_key_; }

    // The API requests received so far (method, path, query, auth, who, host, time_ms).
    nlohmann::json requests();
    nlohmann::json tunnels();
    void clear();
    // Merges keys into the server's scenario.
    void set(const nlohmann::json& changes);
    // Stops listening and drops every connection, as a server that went away; `up` listens again on the port.
    void down();
    void up();

    // Writes a file into the server's folder and returns its path.
    std::string write_file(const std::string& name, const std::string& text) const;

private:
    nlohmann::json command(const std::string& line);

    pid_t pid_ = -1;
    FILE* to_server_ = nullptr;
    FILE* from_server_ = nullptr;
    std::mutex mutex_;
    int port_ = 0;
    int proxy_port_ = 0;
    std::string dir_, ca_, other_ca_, client_cert_, client_key_;
};

// Reads a whole file.
std::string read_text(const std::string& path);

// Sets (or with nullopt unsets) an environment variable for the lifetime of the guard.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> old_;
};

using LogCapture = trelvan::testing::LogCapture;

}  // namespace trelvan::test
