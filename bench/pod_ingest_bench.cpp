// Pod log ingest at full speed: a small API server of this bench, in a child process on 127.0.0.1, serves
// every container's log as a chunked HTTP/1.1 body built once beforehand, each line prefixed with its
// nanosecond timestamp as timestamps=true asks. Measured in turns, each round:
//   - baseline: bare libcurl transfers of the same bodies (one multi handle) that only count line feeds;
//   - the program: a pod log opened through KubeSvc and the log stream with the "Errors" search, until every
//     line is in the tab's list.
// Rates are lines per second; CPU is this process's (the server's is its own and reported apart).
// A first pass with no search (so no line matches) measures the bytes a line costs beyond its text, by what
// operator new and the record slabs hold and by resident memory.
//
// The server paces the bodies at RATE lines per second in all, as busy containers write them (0: as fast as
// the connection takes them, which only shows how much faster the bare client is than any tab can be).
//
// Usage: pod_ingest_bench [CONTAINERS [LINES [ROUNDS [RATE]]]]
//   defaults 20 containers, 1000000 lines in all, 3 rounds, 1000000 lines/s.

#include <malloc.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "alloc_counter.hpp"
#include "bench_lines.hpp"
#include "process_probe.hpp"
#include "core/base/logging.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/record_slabs.hpp"
#include "core/logs/search_svc.hpp"
#include "core/settings/config.hpp"

using namespace trelvan;
using Clock = std::chrono::steady_clock;
using bench::cpu_seconds;
using bench::load_average;

namespace {

constexpr const char* kNamespace = "default";
constexpr const char* kPod = "bench";
// Lines are packed into chunks of about this many bytes, never split.
constexpr size_t kChunkBytes = 32 << 10;
// Lines per second the server sends in all containers together; 0 for no pacing. Set before the fork.
double g_rate = 1e6;

// What operator new and the record slabs hold: the line records live in slabs the core maps itself.
int64_t held_bytes() { return bench::heap_bytes() + int64_t(record_slabs::mapped_bytes()); }

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---- The server, in a child process so that this process's CPU time is the client's alone. ----

struct Corpus {
    std::vector<std::string> bodies;  // per container: the chunks, without the last (empty) chunk
    size_t text_bytes = 0;            // the containers' own lines, as a tab keeps them
    size_t wire_bytes = 0;            // lines with timestamp prefix and line feed
    size_t lines = 0;
};

// "2026-12-16T05:24:48.123456789Z "
void append_timestamp(std::string& out, int64_t ns) {
    const time_t secs = time_t(ns / 1'000'000'000);
    tm t{};
    gmtime_r(&secs, &t);
    char buf[48];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%09uZ ", t.tm_year + 1900,
                                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                                unsigned(ns % 1'000'000'000));
    out.append(buf, size_t(n));
}

void append_chunk(std::string& body, const std::string& data) {
    char size[24];
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    body.append(size, size_t(n)).append(data).append("\r\n");
}

Corpus build_corpus(size_t containers, size_t lines_per_container) {
    Corpus c;
    const int64_t start = int64_t(std::time(nullptr) - 600) * 1'000'000'000;
    for (size_t i = 0; i < containers; ++i) {
        bench::LineGenerator gen(42 + i);
        std::string body, chunk;
        for (size_t k = 0; k < lines_per_container; ++k) {
            const std::string line = gen.next();
            c.text_bytes += line.size();
            const size_t before = chunk.size();
            // As if written at 2 M lines/s in all, the containers in turn: their lines interleave in time.
            append_timestamp(chunk, start + int64_t(k * containers + i) * 500);
            chunk.append(line).push_back('\n');
            c.wire_bytes += chunk.size() - before;
            if (chunk.size() >= kChunkBytes) {
                append_chunk(body, chunk);
                chunk.clear();
            }
        }
        if (!chunk.empty()) append_chunk(body, chunk);
        c.bodies.push_back(std::move(body));
        c.lines += lines_per_container;
    }
    return c;
}

bool send_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

void reply(int fd, int code, const char* reason, const std::string& json) {
    const std::string head = "HTTP/1.1 " + std::to_string(code) + " " + reason +
                             "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(json.size()) + "\r\n\r\n";
    (void)send_all(fd, (head + json).data(), head.size() + json.size());
}

std::string query_value(const std::string& query, const std::string& key) {
    size_t at = 0;
    while (at < query.size()) {
        const size_t amp = std::min(query.find('&', at), query.size());
        if (query.compare(at, key.size() + 1, key + "=") == 0) return query.substr(at + key.size() + 1, amp - at - key.size() - 1);
        at = amp + 1;
    }
    return {};
}

// A container's body, paced so that all containers together send `g_rate` lines per second: each piece
// goes when the lines before it are due.
bool send_body(int fd, const std::string& body, const Corpus& corpus) {
    if (g_rate <= 0) return send_all(fd, body.data(), body.size());
    const double lines_per_container = double(corpus.lines) / double(corpus.bodies.size());
    const double seconds = lines_per_container / (g_rate / double(corpus.bodies.size()));
    const double bytes_per_second = double(body.size()) / seconds;
    const auto t0 = Clock::now();
    for (size_t at = 0; at < body.size(); at += kChunkBytes) {
        std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(double(at) / bytes_per_second)));
        if (!send_all(fd, body.data() + at, std::min(kChunkBytes, body.size() - at))) return false;
    }
    return true;
}

// One connection: the pod object, or a container's log (kept open after its lines when following, as the
// API server does, until the client goes).
void serve_connection(int fd, const Corpus& corpus) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            close(fd);
            return;
        }
        request.append(buf, size_t(n));
    }
    const size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
    const std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);
    const size_t q = target.find('?');
    const std::string path = target.substr(0, q);
    const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
    const std::string pod_path = std::string("/api/v1/namespaces/") + kNamespace + "/pods/" + kPod;
    if (path == pod_path) {
        std::string containers;
        for (size_t i = 0; i < corpus.bodies.size(); ++i)
            containers += (i ? ",{\"name\":\"c" : "{\"name\":\"c") + std::to_string(i) + "\"}";
        reply(fd, 200, "OK",
              std::string(R"({"kind":"Pod","apiVersion":"v1","metadata":{"name":")") + kPod + R"(","namespace":")" +
                  kNamespace + R"("},"spec":{"containers":[)" + containers + R"(]},"status":{"phase":"Running"}})");
    } else if (path == pod_path + "/log") {
        const std::string container = query_value(query, "container");
        const size_t i = container.size() > 1 && container[0] == 'c' ? std::strtoul(container.c_str() + 1, nullptr, 10)
                                                                      : corpus.bodies.size();
        if (i >= corpus.bodies.size() || container != "c" + std::to_string(i)) {
            reply(fd, 400, "Bad Request", R"({"kind":"Status","apiVersion":"v1","status":"Failure","code":400,)"
                                          R"("reason":"BadRequest","message":"container is not valid for pod"})");
        } else {
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
            const std::string& body = corpus.bodies[i];
            if (send_all(fd, head.data(), head.size()) && send_body(fd, body, corpus)) {
                if (query_value(query, "follow") == "true") {
                    while (recv(fd, buf, sizeof buf, 0) > 0) {
                    }
                } else {
                    (void)send_all(fd, "0\r\n\r\n", 5);
                }
            }
        }
    } else {
        reply(fd, 404, "Not Found", R"({"kind":"Status","apiVersion":"v1","status":"Failure","code":404,)"
                                    R"("reason":"NotFound","message":"the server could not find the requested resource"})");
    }
    close(fd);
}

struct Server {
    pid_t pid = -1;
    int port = 0;
    size_t text_bytes = 0;
    size_t wire_bytes = 0;
    double build_cpu = 0;  // the child's CPU seconds for building the bodies
};

// What the child reports once it serves.
struct Ready {
    size_t text_bytes;
    size_t wire_bytes;
    double build_cpu;
};

// Forks the server before this process starts any thread. The child builds the bodies, so this process
// never holds them (its resident memory is measured).
Server start_server(size_t containers, size_t lines_per_container) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 1024) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("bench server socket");
        std::exit(1);
    }
    int ready[2];
    if (pipe(ready) != 0) std::exit(1);
    Server s;
    s.port = ntohs(addr.sin_port);
    s.pid = fork();
    if (s.pid < 0) std::exit(1);
    if (s.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        const Corpus corpus = build_corpus(containers, lines_per_container);
        const Ready r{corpus.text_bytes, corpus.wire_bytes, cpu_seconds()};
        if (write(ready[1], &r, sizeof r) != ssize_t(sizeof r)) _exit(1);
        close(ready[1]);
        for (;;) {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                _exit(1);
            }
            std::thread([fd, &corpus] { serve_connection(fd, corpus); }).detach();
        }
    }
    close(listener);
    close(ready[1]);
    Ready r{};
    if (read(ready[0], &r, sizeof r) != ssize_t(sizeof r)) {
        std::fprintf(stderr, "the bench server did not start\n");
        std::exit(1);
    }
    close(ready[0]);
    s.text_bytes = r.text_bytes;
    s.wire_bytes = r.wire_bytes;
    s.build_cpu = r.build_cpu;
    return s;
}

// Stops the server; its CPU seconds, building the bodies included.
double stop_server(const Server& s) {
    kill(s.pid, SIGTERM);
    int status = 0;
    rusage u{};
    wait4(s.pid, &status, 0, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---- The runs ----

struct Figures {
    double seconds = 0;
    size_t lines = 0;
    size_t matched = 0;  // lines the floor's test matched
    double cpu = 0;
    double rate() const { return double(lines) / seconds; }
    double cpu_per_line() const { return cpu / double(lines); }
};

struct Counter {
    size_t lines = 0;
    size_t want = 0;
    const Regex* search = nullptr;  // tested on each line's text after its timestamp, when set
    std::string carry;              // the start of a line the next chunk ends
    size_t matched = 0;
};

void test_line(Counter& c, std::string_view line) {
    const size_t space = line.find(' ');
    if (c.search->is_match(space == std::string_view::npos ? line : line.substr(space + 1))) ++c.matched;
}

size_t count_line_feeds(char* data, size_t size, size_t n, void* user) {
    auto* c = static_cast<Counter*>(user);
    const char* p = data;
    const char* end = data + size * n;
    while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) {
        ++c->lines;
        if (c->search) {
            if (c->carry.empty()) {
                test_line(*c, std::string_view(p, size_t(nl - p)));
            } else {
                c->carry.append(p, size_t(nl - p));
                test_line(*c, c->carry);
                c->carry.clear();
            }
        }
        p = nl + 1;
    }
    if (c->search) c->carry.append(p, size_t(end - p));
    return size * n;
}

// Bare transfers: one multi handle, a transfer per container, each ended once all its lines came. With a
// search, each line is also tested against it once, as a floor for what taking the lines in can cost.
Figures bare_transfers(int port, const std::vector<std::string>& containers, size_t lines_per_container,
                       const Regex* search = nullptr) {
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    CURLM* multi = curl_multi_init();
    std::vector<Counter> counters(containers.size(), Counter{0, lines_per_container, search, {}, 0});
    std::vector<CURL*> easies;
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer bench-token");
    for (size_t i = 0; i < containers.size(); ++i) {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/namespaces/" + kNamespace +
                                "/pods/" + kPod + "/log?container=" + containers[i] +
                                "&follow=true&sinceSeconds=3600&timestamps=true";
        CURL* e = curl_easy_init();
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());  // curl keeps its own copy
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, count_line_feeds);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &counters[i]);
        curl_multi_add_handle(multi, e);
        easies.push_back(e);
    }
    size_t left = easies.size();
    const auto limit = t0 + std::chrono::seconds(120);
    while (left > 0 && Clock::now() < limit) {
        int running = 0;
        curl_multi_perform(multi, &running);
        for (size_t i = 0; i < easies.size(); ++i) {
            if (easies[i] && counters[i].lines >= counters[i].want) {
                curl_multi_remove_handle(multi, easies[i]);
                curl_easy_cleanup(easies[i]);
                easies[i] = nullptr;
                --left;
            }
        }
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &queued))
            if (m->msg == CURLMSG_DONE && m->data.result != CURLE_OK)
                std::fprintf(stderr, "bare transfer: %s\n", curl_easy_strerror(m->data.result));
        if (left > 0 && running == 0) break;
        if (left > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    Figures f;
    f.seconds = seconds_since(t0);
    for (const auto& c : counters) {
        f.lines += c.lines;
        f.matched += c.matched;
    }
    for (CURL* e : easies)
        if (e) {
            curl_multi_remove_handle(multi, e);
            curl_easy_cleanup(e);
        }
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    f.cpu = cpu_seconds() - cpu0;
    return f;
}

struct Memory {
    double heap_per_line = 0;  // allocation counter, beyond the text
    double rss_per_line = 0;   // VmRSS growth, beyond the text
};

// The pod log opened as the app opens a tab, until all lines are in its list. With `memory`, the bytes live
// at that moment are measured too.
Figures open_pod_log(const std::vector<std::string>& containers, size_t want, bool errors_search,
                     size_t text_bytes, Memory* memory) {
    KubeSvc svc;
    PodData pod;
    pod.name = kPod;
    pod.namespace_ = kNamespace;
    pod.containers = containers;
    std::vector<SearchPtr> first;
    if (errors_search)
        for (const auto& saved : config::default_saved_searches())
            if (saved.name == "Errors") first.push_back(search_from_saved_search(saved));
    long rss0 = 0;
    int64_t held0 = 0;
    if (memory) {
        malloc_trim(0);
        rss0 = bench::proc_status("VmRSS");
        held0 = held_bytes();
    }
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    auto stream = open_log_stream(svc, first, nullptr, true, [&](const LogStreamParts& parts) {
        svc.get_k8s_log_stream({pod}, 3600, "bench", false, std::nullopt, parts.stop.subscribe(), parts.sender,
                               parts.stopped);
    });
    const auto limit = t0 + std::chrono::seconds(120);
    Figures f;
    while (f.lines < want && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        f.lines = stream->lines->read()->size();
    }
    f.seconds = seconds_since(t0);
    f.cpu = cpu_seconds() - cpu0;
    if (memory) {
        const double live = double(held_bytes() - held0);
        const double rss = double(bench::proc_status("VmRSS") - rss0) * 1024.0;
        memory->heap_per_line = (live - double(text_bytes)) / double(f.lines);
        memory->rss_per_line = (rss - double(text_bytes)) / double(f.lines);
    }
    stream.reset();
    svc.wait_idle(std::chrono::seconds(10));
    return f;
}

std::string write_kubeconfig(int port) {
    const char* tmp = std::getenv("TMPDIR");
    const auto path = std::filesystem::path(tmp ? tmp : "/tmp") /
                      ("trelvan_pod_ingest_" + std::to_string(getpid()) + ".kubeconfig");
    std::ofstream(path) << "apiVersion: v1\nkind: Config\ncurrent-context: bench\nclusters:\n- name: bench\n"
                           "  cluster:\n    server: http://127.0.0.1:"
                        << port
                        << "\nusers:\n- name: bench\n  user:\n    token: bench-token\ncontexts:\n- name: bench\n"
                           "  context:\n    cluster: bench\n    user: bench\n";
    return path.string();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print(const char* name, const Figures& f) {
    std::printf("  %-34s %8zu lines %7.3f s %10.0f lines/s %8.3f us CPU/line\n", name, f.lines, f.seconds, f.rate(),
                f.cpu_per_line() * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t containers_n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const size_t total = argc > 2 ? std::max<size_t>(1, std::strtoull(argv[2], nullptr, 10)) : 1'000'000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const size_t per_container = std::max<size_t>(1, total / containers_n);
    const size_t want = per_container * containers_n;
    g_rate = argc > 4 ? std::atof(argv[4]) : 1e6;

    const Server server = start_server(containers_n, per_container);
    const std::string kubeconfig = write_kubeconfig(server.port);
    setenv("KUBECONFIG", kubeconfig.c_str(), 1);
    unsetenv("HTTPS_PROXY");
    unsetenv("https_proxy");
    logging::set_level(spdlog::level::warn);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    std::vector<std::string> containers;
    for (size_t i = 0; i < containers_n; ++i) containers.push_back("c" + std::to_string(i));
    std::printf("%zu containers x %zu lines = %zu lines; text %.1f B/line, on the wire %.1f B/line; ", containers_n,
                per_container, want, double(server.text_bytes) / double(want),
                double(server.wire_bytes) / double(want));
    if (g_rate > 0) std::printf("served at %.0f lines/s in all\n", g_rate);
    else std::printf("served as fast as the connections take it\n");

    bool complete = true;
    Memory mem;
    const Figures m = open_pod_log(containers, want, false, server.text_bytes, &mem);
    complete &= m.lines == want;
    std::printf("memory, no search (no line matches), load %.2f:\n", load_average());
    print("pod log tab, no search, counting", m);
    std::printf("  beyond the text: %.1f B/line by the allocation counter, %.1f B/line by resident memory\n",
                mem.heap_per_line, mem.rss_per_line);

    std::vector<double> base_rate, prog_rate, rate_ratio, cpu_ratio, base_cpu, prog_cpu, floor_ratio;
    std::optional<Regex> errors_query;
    for (const auto& saved : config::default_saved_searches())
        if (saved.name == "Errors") errors_query = saved.query;
    const Regex& errors = *errors_query;
    size_t served = m.lines;
    for (int r = 1; r <= rounds; ++r) {
        std::printf("round %d, load %.2f:\n", r, load_average());
        const Figures base = bare_transfers(server.port, containers, per_container);
        print("baseline: bare libcurl transfers", base);
        const Figures floor = bare_transfers(server.port, containers, per_container, &errors);
        print("bare transfers + one \"Errors\" test", floor);
        const Figures prog = open_pod_log(containers, want, true, server.text_bytes, nullptr);
        print("pod log tab, \"Errors\" search", prog);
        complete &= base.lines == want && floor.lines == want && prog.lines == want;
        served += base.lines + floor.lines + prog.lines;
        base_rate.push_back(base.rate());
        prog_rate.push_back(prog.rate());
        base_cpu.push_back(base.cpu_per_line());
        prog_cpu.push_back(prog.cpu_per_line());
        rate_ratio.push_back(prog.rate() / base.rate());
        cpu_ratio.push_back(prog.cpu_per_line() / base.cpu_per_line());
        floor_ratio.push_back(floor.cpu_per_line() / base.cpu_per_line());
        std::printf("  program vs baseline: %.2fx the rate, %.2fx the CPU per line (the test alone: %.2fx)\n",
                    rate_ratio.back(), cpu_ratio.back(), floor_ratio.back());
    }
    const double server_cpu = stop_server(server);
    std::filesystem::remove(kubeconfig);
    std::printf("median of %d rounds: baseline %.0f lines/s %.3f us CPU/line; program %.0f lines/s %.3f us CPU/line;"
                " ratios %.2fx rate, %.2fx CPU/line, the test alone %.2fx CPU/line (load now %.2f)\n",
                rounds, median(base_rate), median(base_cpu) * 1e6, median(prog_rate), median(prog_cpu) * 1e6,
                median(rate_ratio), median(cpu_ratio), median(floor_ratio), load_average());
    std::printf("bench server: %.3f us CPU/line served (building the bodies not counted)\n",
                (server_cpu - server.build_cpu) * 1e6 / double(served));
    if (!complete) std::fprintf(stderr, "some lines did not arrive\n");
    return complete ? 0 : 1;
}
