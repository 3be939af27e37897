/*
 * Runs the Python test API server as a child process and talks to it over the child's stdin and
 * stdout. The constructor makes a private temporary folder, writes the scenario there, spawns the
 * script and reads one JSON line that gives the ports and certificate paths. After that, each
 * command() writes one line and reads one reply line. ScopedEnv saves one environment variable and
 * restores it when the scope ends.
 */
#include "test_api_server.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <spdlog/sinks/stdout_sinks.h>

#include "core/base/logging.hpp"

// The parent's current environment, including any variables a ScopedEnv has set, is handed to the
// child.
extern char** environ;

namespace trelvan::test {

TestApiServer::TestApiServer(const nlohmann::json& scenario) {
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable.
    char tmpl[] = "/tmp/trelvan-api-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    const std::string scenario_path = write_file("scenario.json", scenario.dump());

    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdin reads from in_pipe and stdout writes to out_pipe; the parent's two ends
    // are closed there, so the child holds no copy of them.
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    const std::string script = std::string(TRELVAN_TEST_SUPPORT_DIR) + "/test_api_server.py";
    // Port 0 lets the server pick a free port, which it reports in its first line.
    std::vector<std::string> args{"python3", script, "--port", "0", "--dir", dir_, "--scenario", scenario_path,
                                  "--lifetime", "600"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends; otherwise a child that exits would never produce EOF on
    // from_server_.
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (rc != 0) throw std::runtime_error("could not start python3");
    to_server_ = fdopen(in_pipe[1], "w");
    from_server_ = fdopen(out_pipe[0], "r");

    char* line = nullptr;
    size_t cap = 0;
    // Blocks until the server prints its start line; EOF or an error here means the child ended
    // first.
    if (getline(&line, &cap, from_server_) <= 0) {
        free(line);
        throw std::runtime_error("test API server did not start");
    }
    const auto info = nlohmann::json::parse(line);
    free(line);
    port_ = info["port"];
    proxy_port_ = info["proxy_port"];
    ca_ = info["ca"];
    other_ca_ = info["other_ca"];
    client_cert_ = info["client_cert"];
    client_key_ = info["client_key"];
}

TestApiServer::~TestApiServer() {
    // Closing the command pipe first gives the child EOF on stdin before SIGTERM is sent, and
    // waitpid then reaps it.
    if (to_server_) fclose(to_server_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (from_server_) fclose(from_server_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string TestApiServer::url() const { return "https://127.0.0.1:" + std::to_string(port_); }
std::string TestApiServer::proxy_url() const { return "http://127.0.0.1:" + std::to_string(proxy_port_); }

nlohmann::json TestApiServer::command(const std::string& cmd) {
    // The lock keeps each command paired with its own reply line when tests call from several
    // threads.
    std::lock_guard lock(mutex_);
    fputs((cmd + "\n").c_str(), to_server_);
    fflush(to_server_);
    char* line = nullptr;
    size_t cap = 0;
    nlohmann::json reply;
    // If no reply arrives because the child closed stdout, reply is left as null JSON.
    if (getline(&line, &cap, from_server_) > 0) reply = nlohmann::json::parse(line);
    free(line);
    return reply;
}

nlohmann::json TestApiServer::requests() { return command("requests"); }
nlohmann::json TestApiServer::tunnels() { return command("tunnels"); }
void TestApiServer::clear() { command("clear"); }
// dump() without indentation produces a single line, as the one-line protocol requires.
void TestApiServer::set(const nlohmann::json& changes) { command("set " + changes.dump()); }
void TestApiServer::down() { command("down"); }
void TestApiServer::up() { command("up"); }

std::string TestApiServer::write_file(const std::string& name, const std::string& text) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The value is copied before setenv runs, since setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
}


}  // namespace trelvan::test
