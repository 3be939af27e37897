/*
 * Runs libcurl's multi interface on one loop thread per StreamLoop, driven by epoll. Curl's socket
 * callback adds, changes or removes sockets in the epoll set, and its timer callback records a
 * deadline. run() waits on epoll until the sooner of that deadline and the earliest task wake
 * time. Other threads hand tasks over through a mutex-guarded list and an eventfd write; the loop
 * adopts them, ticks tasks that are due, feeds socket events to curl, and sends each finished
 * transfer to the task that attached it. A process-wide list of live loops lets wake_all reach
 * every loop.
 */
#include "core/kube/stream_loop.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include <curl/curl.h>

#include "core/base/logging.hpp"

namespace trelvan {

using Clock = StreamTask::Clock;

struct StreamLoop::Impl {
    CURLM* multi = nullptr;
    int epoll_fd = -1;
    int wake_fd = -1;
    // When curl next wants a CURL_SOCKET_TIMEOUT action; max() means no timer. Only on_timer
    // writes it, and libcurl calls that from inside multi calls on the loop thread.
    Clock::time_point curl_deadline = Clock::time_point::max();

    std::mutex mutex;
    std::vector<std::unique_ptr<StreamTask>> incoming;
    // Kept apart from the eventfd: add also writes the eventfd, but only a set flag makes the next
    // pass tick every unfinished task regardless of its wake_at.
    std::atomic<bool> woken{false};

    // Loop thread only.
    std::vector<std::unique_ptr<StreamTask>> tasks;
    // Routes a CURLMSG_DONE to the task that attached the handle; detach erases the entry, so a
    // handle absent here is not in the multi.
    std::unordered_map<void*, StreamTask*> owners;
    Clock::time_point next_due = Clock::time_point::max();
    // Set when a task reported itself finished, so the next pass drops it and epoll_wait does not
    // block meanwhile.
    bool sweep = false;

    void watch(curl_socket_t s, int what) {
        epoll_event ev{};
        ev.data.fd = s;
        ev.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
        // Curl calls the socket function again for a socket it already watches when the interest
        // changes, so MOD is tried first; ENOENT means the socket is new and it is added instead.
        if (epoll_ctl(epoll_fd, EPOLL_CTL_MOD, s, &ev) != 0 && errno == ENOENT)
            epoll_ctl(epoll_fd, EPOLL_CTL_ADD, s, &ev);
    }

    // What a task call changed: its next tick, whether it is through.
    void noted(const StreamTask& t) {
        next_due = std::min(next_due, t.wake_at);
        if (t.finished) sweep = true;
    }
};

namespace {

int on_socket(CURL*, curl_socket_t s, int what, void* user, void*) {
    auto* im = static_cast<StreamLoop::Impl*>(user);
    if (what == CURL_POLL_REMOVE) epoll_ctl(im->epoll_fd, EPOLL_CTL_DEL, s, nullptr);
    else im->watch(s, what);
    return 0;
}

// A negative timeout means curl wants no timer; zero gives a deadline of now, which the check
// after epoll_wait serves on the same iteration.
int on_timer(CURLM*, long timeout_ms, void* user) {
    auto* im = static_cast<StreamLoop::Impl*>(user);
    im->curl_deadline =
        timeout_ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout_ms);
    return 0;
}

// Every loop alive, for `wake_all`.
std::mutex& loops_mutex() {
    static std::mutex m;
    return m;
}
std::vector<StreamLoop*>& loops() {
    static std::vector<StreamLoop*> v;
    return v;
}

// Thousands of streams want thousands of sockets; the soft limit is often far below the hard one.
void raise_file_limit() {
    rlimit lim{};
    // Raised only when the soft limit is below the hard one; a failing setrlimit leaves the old
    // limit in place.
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

}  // namespace

StreamLoop::StreamLoop() : impl_(std::make_unique<Impl>()) {
    raise_file_limit();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    impl_->multi = curl_multi_init();
    impl_->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    impl_->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = impl_->wake_fd;
    // Keyed by fd like the curl sockets, which is how run() tells the wake-up apart from socket
    // events.
    epoll_ctl(impl_->epoll_fd, EPOLL_CTL_ADD, impl_->wake_fd, &ev);
    curl_multi_setopt(impl_->multi, CURLMOPT_SOCKETFUNCTION, on_socket);
    curl_multi_setopt(impl_->multi, CURLMOPT_SOCKETDATA, impl_.get());
    curl_multi_setopt(impl_->multi, CURLMOPT_TIMERFUNCTION, on_timer);
    curl_multi_setopt(impl_->multi, CURLMOPT_TIMERDATA, impl_.get());
    thread_ = std::thread([this] { run(); });
    std::lock_guard lock(loops_mutex());
    loops().push_back(this);
}

StreamLoop::~StreamLoop() {
    {
        std::lock_guard lock(loops_mutex());
        // Unregistered first, so wake_all from another thread never reaches a loop being torn
        // down.
        std::erase(loops(), this);
    }
    quit_ = true;
    // The wake makes epoll_wait return at once, so join does not wait out the 1000 ms cap.
    wake();
    thread_.join();
    // Handles still attached are taken out of the multi handle before the tasks and the multi
    // handle are freed.
    for (auto& [easy, _] : impl_->owners) curl_multi_remove_handle(impl_->multi, easy);
    impl_->owners.clear();
    impl_->tasks.clear();
    impl_->incoming.clear();
    curl_multi_cleanup(impl_->multi);
    close(impl_->wake_fd);
    close(impl_->epoll_fd);
}

void StreamLoop::add(std::unique_ptr<StreamTask> task) {
    // Counted before the task is queued, so wait_idle cannot see zero between this call and the
    // loop adopting the task.
    ++active_;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->incoming.push_back(std::move(task));
    }
    // This write only unblocks epoll_wait; woken stays unset, so only the new task gets a tick
    // from it.
    const uint64_t one = 1;
    (void)!write(impl_->wake_fd, &one, sizeof one);
}

void StreamLoop::wake() {
    impl_->woken = true;
    const uint64_t one = 1;
    (void)!write(impl_->wake_fd, &one, sizeof one);
}

void StreamLoop::wake_all() {
    std::lock_guard lock(loops_mutex());
    for (StreamLoop* loop : loops()) loop->wake();
}

void StreamLoop::attach(StreamTask& task, void* easy) {
    impl_->owners[easy] = &task;
    curl_multi_add_handle(impl_->multi, static_cast<CURL*>(easy));
    ++transfers_;
}

void StreamLoop::detach(void* easy) {
    // A handle that is not attached is ignored, so a second detach cannot remove it twice or
    // miscount transfers_.
    if (impl_->owners.erase(easy) == 0) return;
    curl_multi_remove_handle(impl_->multi, static_cast<CURL*>(easy));
    --transfers_;
}

// A wake_at changed inside a curl callback is not seen by the pass, so it is folded into next_due
// here.
void StreamLoop::reschedule(const StreamTask& task) { impl_->noted(task); }

void StreamLoop::resume(void* easy) { curl_easy_pause(static_cast<CURL*>(easy), CURLPAUSE_CONT); }

// Polls every 2 ms; with d of zero it returns true only when already idle.
bool StreamLoop::wait_idle(std::chrono::milliseconds d) const {
    const auto until = Clock::now() + d;
    while (active_.load() != 0) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void StreamLoop::run() {
    Impl& im = *impl_;
    std::vector<epoll_event> events(512);
    std::vector<std::unique_ptr<StreamTask>> joining;
    int running = 0;
    while (!quit_.load()) {
        {
            std::lock_guard lock(im.mutex);
            // The swap takes the whole batch and leaves the emptied vector as the new incoming
            // list, so the lock covers only the swap.
            joining.swap(im.incoming);
        }
        Clock::time_point now = Clock::now();
        for (auto& t : joining) {
            // New tasks get their first tick here, before the pass, and noted records their
            // wake_at or finish.
            t->tick(*this, now);
            im.noted(*t);
            im.tasks.push_back(std::move(t));
        }
        joining.clear();

        // Due timers, a wake-up (stop signals) and finished tasks take one pass over the tasks.
        const bool woken = im.woken.exchange(false);
        if (woken || im.sweep || now >= im.next_due) {
            // Rebuilt from scratch, since only tasks still present after the pass may set it.
            im.next_due = Clock::time_point::max();
            im.sweep = false;
            for (size_t i = 0; i < im.tasks.size();) {
                StreamTask& t = *im.tasks[i];
                if (!t.finished && (woken || t.wake_at <= now)) t.tick(*this, now);
                if (t.finished) {
                    // The last task is moved into slot i and i is not advanced, so the moved task
                    // is still visited; task order is not kept.
                    im.tasks[i] = std::move(im.tasks.back());
                    im.tasks.pop_back();
                    --active_;
                    continue;
                }
                im.next_due = std::min(im.next_due, t.wake_at);
                ++i;
            }
        }

        now = Clock::now();
        const Clock::time_point until = std::min(im.curl_deadline, im.next_due);
        int wait_ms = 1000;
        if (im.sweep) wait_ms = 0;
        else if (until != Clock::time_point::max())
            wait_ms = int(std::clamp<int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(until - now).count(), 0, 1000));
        const int n = epoll_wait(im.epoll_fd, events.data(), int(events.size()), wait_ms);
        for (int i = 0; i < n; ++i) {
            const int fd = events[size_t(i)].data.fd;
            if (fd == im.wake_fd) {
                uint64_t count = 0;
                (void)!read(im.wake_fd, &count, sizeof count);
                continue;
            }
            const uint32_t e = events[size_t(i)].events;
            // EPOLLERR and EPOLLHUP become CURL_CSELECT_ERR so curl learns of a broken connection.
            const int flags = ((e & EPOLLIN) ? CURL_CSELECT_IN : 0) | ((e & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                              ((e & (EPOLLERR | EPOLLHUP)) ? CURL_CSELECT_ERR : 0);
            curl_multi_socket_action(im.multi, fd, flags, &running);
        }
        if (Clock::now() >= im.curl_deadline) {
            // Reset before the call, because curl may set a new deadline through on_timer during
            // it.
            im.curl_deadline = Clock::time_point::max();
            curl_multi_socket_action(im.multi, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(im.multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            void* easy = msg->easy_handle;
            const int result = int(msg->data.result);
            const auto it = im.owners.find(easy);
            // Done messages for handles no longer in owners are skipped.
            if (it == im.owners.end()) continue;
            StreamTask* task = it->second;
            // Detached before transfer_done, so the task sees the handle already out of the multi,
            // as StreamTask's contract states.
            detach(easy);
            task->transfer_done(*this, easy, result);
            im.noted(*task);
        }
    }
}

}  // namespace trelvan
