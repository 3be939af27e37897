#include "kit/native.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include <pthread.h>

#include <GLFW/glfw3.h>
#include <GL/glext.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "core/base/logging.hpp"
#include "core/settings/storage.hpp"
#include "kit/gtk_api.hpp"
#include "kit/pointer_queue.hpp"
#include "kit/runner.hpp"

namespace trelvan::kit {
namespace {

auto logger() {
    return logging::get("trelvan::kit::native");
}

struct KeyEvent {
    int key, scancode, action, mods;
};

struct WindowState {
    std::vector<DroppedFile> dropped;
    // Keys pressed and released since the last frame, and the key events held back until a frame has seen them.
    std::vector<int> pressed;
    std::vector<int> released;
    std::vector<KeyEvent> held;
    // Every press since the last frame, for shortcuts that count them.
    std::vector<KeyPress> key_presses;
    PointerQueue pointer;
    // Input arrived since the last frame; only such a frame is followed by one more.
    bool input = false;
};

PointerQueue* pointer_of(GLFWwindow* window) {
    auto* st = static_cast<WindowState*>(glfwGetWindowUserPointer(window));
    return st ? &st->pointer : nullptr;
}

void mark_input(GLFWwindow* window) {
    if (auto* st = static_cast<WindowState*>(glfwGetWindowUserPointer(window))) st->input = true;
}

// The toolkit's handlers, after noting that input came.
void install_input_callbacks(GLFWwindow* window) {
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
        mark_input(w);
        if (PointerQueue* q = pointer_of(w)) q->button(button, action == GLFW_PRESS);
        ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) {
        mark_input(w);
        ImGui_ImplGlfw_ScrollCallback(w, x, y);
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) {
        mark_input(w);
        ImGui_ImplGlfw_CharCallback(w, c);
    });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
        mark_input(w);
        if (PointerQueue* q = pointer_of(w); q && !entered) q->leave();
        ImGui_ImplGlfw_CursorEnterCallback(w, entered);
    });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
        mark_input(w);
        ImGui_ImplGlfw_WindowFocusCallback(w, focused);
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
        mark_input(w);
        if (PointerQueue* q = pointer_of(w)) q->move(float(x), float(y));
    });
    glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { mark_input(w); });
}

// The toolkit sees a key only as held down or up at the start of a frame, so a press and its release that arrive
// between two frames (a quick tap while a frame is slow, or keys sent by a tool) would be lost. A release after a
// press is held back until a frame has seen the keys down (Ctrl's release too, which a tool may send before the
// key's), a press of a key released since the last frame until one has seen it up, and every key event after a
// held one, so each frame sees the keys as they were pressed.
void pass_key(GLFWwindow* window, WindowState& st, const KeyEvent& e) {
    auto seen = [&](const std::vector<int>& keys) { return std::find(keys.begin(), keys.end(), e.key) != keys.end(); };
    if (!st.held.empty() || (e.action == GLFW_RELEASE && !st.pressed.empty()) ||
        (e.action == GLFW_PRESS && seen(st.released))) {
        st.held.push_back(e);
        return;
    }
    st.input = true;
    if (e.action == GLFW_PRESS) {
        st.pressed.push_back(e.key);
        st.key_presses.push_back(KeyPress{
            e.key,
            Modifiers{(e.mods & GLFW_MOD_CONTROL) != 0, (e.mods & GLFW_MOD_SHIFT) != 0, (e.mods & GLFW_MOD_ALT) != 0}});
    } else if (e.action == GLFW_RELEASE) {
        st.released.push_back(e.key);
    }
    ImGui_ImplGlfw_KeyCallback(window, e.key, e.scancode, e.action, e.mods);
}

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    auto* st = static_cast<WindowState*>(glfwGetWindowUserPointer(window));
    if (!st) return ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
    pass_key(window, *st, KeyEvent{key, scancode, action, mods});
}

// After a frame: the keys it saw count as seen, and the events held back are passed on in their order, up to the
// next one that a frame must see first. Returns whether any was held, so that a frame shows them.
bool deliver_held_keys(GLFWwindow* window, WindowState& st) {
    st.pressed.clear();
    st.released.clear();
    const auto held = std::exchange(st.held, {});
    for (const KeyEvent& e : held) pass_key(window, st, e);
    return !held.empty();
}

void on_glfw_error(int code, const char* description) {
    SPDLOG_LOGGER_ERROR(logger(), "GLFW error {}: {}", code, description ? description : "");
}

void on_drop(GLFWwindow* window, int count, const char** paths) {
    auto* st = static_cast<WindowState*>(glfwGetWindowUserPointer(window));
    if (!st) return;
    for (int i = 0; i < count; ++i)
        st->dropped.push_back(DroppedFile{paths[i] ? std::optional<std::string>(paths[i]) : std::nullopt});
    glfwPostEmptyEvent();
}

std::string glfw_error_text() {
    const char* text = nullptr;
    glfwGetError(&text);
    return text ? text : "unknown error";
}

GLFWmonitor* primary_monitor() {
    if (GLFWmonitor* m = glfwGetPrimaryMonitor()) return m;
    int count = 0;
    GLFWmonitor** all = glfwGetMonitors(&count);
    return count > 0 ? all[0] : nullptr;
}

// The largest monitor's size in screen coordinates; nullopt without monitors.
std::optional<ImVec2> largest_monitor_size() {
    int count = 0;
    GLFWmonitor** all = glfwGetMonitors(&count);
    std::optional<ImVec2> best;
    for (int i = 0; i < count; ++i) {
        const GLFWvidmode* mode = glfwGetVideoMode(all[i]);
        if (!mode) continue;
        if (!best || float(mode->width) * float(mode->height) > best->x * best->y)
            best = ImVec2(float(mode->width), float(mode->height));
    }
    return best;
}

float content_scale(GLFWmonitor* monitor) {
    if (!monitor) return 1.0f;
    float sx = 1.0f, sy = 1.0f;
    glfwGetMonitorContentScale(monitor, &sx, &sy);
    return sx > 0 ? sx : 1.0f;
}

// Puts the window's top-left corner at half the difference between the monitor's size and the window's.
void center_on_primary(GLFWwindow* window, int width, int height) {
    GLFWmonitor* monitor = primary_monitor();
    if (!monitor) return;
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    if (!mode || mode->width <= 0 || mode->height <= 0) return;
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitor, &mx, &my);
    glfwSetWindowPos(window, mx + (mode->width - width) / 2, my + (mode->height - height) / 2);
}

WindowGeometry geometry_of(GLFWwindow* window, float scale) {
    int w = 0, h = 0, x = 0, y = 0;
    glfwGetWindowSize(window, &w, &h);
    glfwGetWindowPos(window, &x, &y);
    return WindowGeometry{w / scale, h / scale, x / scale, y / scale};
}

// Turns SIGTERM and SIGINT into a normal close, so the last save still happens. The signals are blocked in
// every thread and taken by one waiting thread, which only sets a flag and wakes the frame loop.
class TerminationWatch {
public:
    TerminationWatch() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGUSR2);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
        thread_ = std::thread([this] {
            for (;;) {
                int sig = 0;
                if (sigwait(&set_, &sig) != 0 || sig == SIGUSR2) return;
                requested_.store(true);
                glfwPostEmptyEvent();
            }
        });
    }
    ~TerminationWatch() {
        pthread_kill(thread_.native_handle(), SIGUSR2);
        thread_.join();
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    bool requested() const { return requested_.load(); }

private:
    sigset_t set_{};
    sigset_t old_{};
    std::atomic<bool> requested_{false};
    std::thread thread_;
};

// The font atlas as a one-channel texture whose samples read as white with the glyph's coverage as alpha, which is
// what the renderer's shader expects of its four-channel texture, at a quarter of the memory on both sides. Needs
// texture swizzles (OpenGL 3.3, or the extension); without them the renderer makes its own four-channel texture.
class FontTexture {
public:
    FontTexture() {
        int major = 0, minor = 0;
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        if (version) std::sscanf(version, "%d.%d", &major, &minor);
        swizzle_ = major > 3 || (major == 3 && minor >= 3);
        // The whole extension string is there only below 3.2, where it is the one way to ask.
        if (!swizzle_ && major == 3 && minor < 2)
            if (const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)))
                swizzle_ = std::strstr(ext, "GL_ARB_texture_swizzle") || std::strstr(ext, "GL_EXT_texture_swizzle");
    }
    FontTexture(const FontTexture&) = delete;
    FontTexture& operator=(const FontTexture&) = delete;
    ~FontTexture() { release(); }

    // Uploads the built atlas and lets go of its pixels, which the next build makes anew.
    void upload() {
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        if (!swizzle_) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
            atlas.ClearTexData();
            return;
        }
        // The renderer's own texture, made with its other objects, gives way to this one.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        release();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
        GLint bound = 0, alignment = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture_)));
        atlas.ClearTexData();
    }

    void release() {
        if (!texture_) return;
        glDeleteTextures(1, &texture_);
        texture_ = 0;
        ImGui::GetIO().Fonts->SetTexID(nullptr);
    }

private:
    bool swizzle_ = false;
    GLuint texture_ = 0;
};

}  // namespace

bool ensure_gtk() {
    // Started on first use: without a desktop session bus GTK's start can take a second.
    static const bool ok = [] {
        const GtkApi* gtk = gtk_api();
        bool ready = gtk && gtk->init_check(nullptr, nullptr);
        if (!ready) SPDLOG_LOGGER_WARN(logger(), "GTK could not be initialised; file dialogs are unavailable");
        return ready;
    }();
    return ok;
}

Status run_native(const std::string& app_name, NativeOptions options, AppCreator creator) {
    const auto t_begin = Clock::now();

    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return make_error("Failed to initialise the window system: " + glfw_error_text());
    TerminationWatch termination;

    const auto t_init = Clock::now();
    std::shared_ptr<storage::Storage> store;
    if (auto dir = storage::data_dir()) store = storage::Storage::open(*dir);

    GLFWmonitor* monitor = primary_monitor();
    const float scale = content_scale(monitor);
    float width = options.inner_width, height = options.inner_height;
    if (store)
        if (auto text = store->get(kWindowKey))
            if (auto g = WindowGeometry::parse(*text)) width = g->width, height = g->height;
    int px_w = static_cast<int>(std::lround(width * scale));
    int px_h = static_cast<int>(std::lround(height * scale));
    if (auto largest = largest_monitor_size()) {
        px_w = std::min(px_w, static_cast<int>(largest->x));
        px_h = std::min(px_h, static_cast<int>(largest->y));
    }

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    const auto t_window = Clock::now();
    GLFWwindow* window = glfwCreateWindow(px_w, px_h, app_name.c_str(), nullptr, nullptr);
    const auto t_window_done = Clock::now();
    if (!window) {
        Status err = make_error("Failed to create the window: " + glfw_error_text());
        glfwTerminate();
        return err;
    }
    if (options.icon && options.icon->width > 0) {
        GLFWimage image{options.icon->width, options.icon->height, options.icon->rgba.data()};
        glfwSetWindowIcon(window, 1, &image);
    }
    if (options.centered) center_on_primary(window, px_w, px_h);

    WindowState state;
    glfwSetWindowUserPointer(window, &state);
    glfwSetDropCallback(window, on_drop);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    bool created = false;
    {
        Context ctx;
        ImGui_ImplGlfw_InitForOpenGL(window, true);
        glfwSetKeyCallback(window, on_key);  // passes everything on to the toolkit's own handler
        install_input_callbacks(window);
        ImGui_ImplOpenGL3_Init("#version 130");
        ctx.repainter().set_waker([] { glfwPostEmptyEvent(); });

        Runner runner(ctx, store);
        const auto t_created = Clock::now();
        using ms = std::chrono::duration<double, std::milli>;
        SPDLOG_LOGGER_DEBUG(logger(),
                            "Window system {:.1f} ms, storage {:.1f} ms, window {:.1f} ms, GL context {:.1f} ms",
                            ms(t_init - t_begin).count(), ms(t_window - t_init).count(),
                            ms(t_window_done - t_window).count(), ms(t_created - t_window_done).count());
        runner.create(creator);
        // Without an application (it could not start its services) there is nothing to show.
        created = runner.app() != nullptr;
        const auto t_app = Clock::now();
        ctx.update_fonts();
        FontTexture font_texture;
        // The renderer's shaders now, so that its first frame does not convert the atlas for a texture of its own.
        ImGui_ImplOpenGL3_CreateDeviceObjects();
        font_texture.upload();
        SPDLOG_LOGGER_DEBUG(logger(),
                            "Application created in {:.1f} ms, fonts built in {:.1f} ms ({} fonts, atlas {}x{})",
                            std::chrono::duration<double, std::milli>(t_app - t_created).count(),
                            std::chrono::duration<double, std::milli>(Clock::now() - t_app).count(),
                            ctx.fonts().built_count(), ImGui::GetIO().Fonts->TexWidth, ImGui::GetIO().Fonts->TexHeight);
        ctx.set_font_upload([&font_texture] { font_texture.upload(); });
        glfwShowWindow(window);

        bool first_frame = true;
        bool extra_frame = false;
        while (created && !glfwWindowShouldClose(window)) {
            const bool due = ctx.repainter().take_request() || extra_frame || first_frame;
            if (due) {
                glfwPollEvents();
            } else if (auto deadline = ctx.repainter().deadline()) {
                const double secs = std::chrono::duration<double>(*deadline - Clock::now()).count();
                if (secs > 0)
                    glfwWaitEventsTimeout(secs);
                else
                    glfwPollEvents();
            } else {
                glfwWaitEvents();
            }
            if (termination.requested()) {
                SPDLOG_LOGGER_INFO(logger(), "Closing the window on a termination signal");
                glfwSetWindowShouldClose(window, GLFW_TRUE);
            }
            if (glfwWindowShouldClose(window)) break;
            const bool was_extra = extra_frame;
            const bool had_input = std::exchange(state.input, false);
            ctx.repainter().clear_deadline_until(Clock::now());
            ctx.repainter().take_request();

            int ww = 0, wh = 0, fw = 0, fh = 0;
            auto frame = [&] {
                ImGui_ImplOpenGL3_NewFrame();
                ImGui_ImplGlfw_NewFrame();
                // The backend reads the pointer as it is now; the queue gives each press and release a frame of
                // its own, and the frames after ask for themselves while events wait.
                if (state.pointer.feed(ImGui::GetIO())) ctx.request_repaint();
                FrameInput input;
                glfwGetWindowSize(window, &ww, &wh);
                glfwGetFramebufferSize(window, &fw, &fh);
                float sx = 1.0f, sy = 1.0f;
                glfwGetWindowContentScale(window, &sx, &sy);
                input.screen_size_px = ImVec2(float(ww), float(wh));
                input.native_pixels_per_point = sx > 0 ? sx : 1.0f;
                input.framebuffer_scale = ww > 0 ? float(fw) / float(ww) : 1.0f;
                input.dropped_files = std::move(state.dropped);
                state.dropped.clear();
                input.key_presses = std::exchange(state.key_presses, {});
                runner.set_geometry(geometry_of(window, input.native_pixels_per_point));
                runner.run_frame(std::move(input));
            };
            frame();
            // The first frame shown has the glyphs of its texts (icons, names): the frames before it measure new
            // windows hidden and collect the code points, which the next build rasterises.
            for (int i = 0;
                 first_frame && i < 2 && (ctx.fonts().has_glyph_requests() || ctx.repainter().take_request()); ++i)
                frame();
            if (deliver_held_keys(window, state)) ctx.request_repaint();

            glViewport(0, 0, fw, fh);
            const ImVec4 clear = runner.app() ? runner.app()->clear_color() : ImVec4(0, 0, 0, 1);
            glClearColor(clear.x, clear.y, clear.z, clear.w);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);

            if (first_frame && options.started_at)
                SPDLOG_LOGGER_DEBUG(
                    logger(), "First frame drawn {:.1f} ms after start",
                    std::chrono::duration<double, std::milli>(Clock::now() - *options.started_at).count());
            if (first_frame) {
                ctx.want_all_text_styles();
                ctx.request_repaint();
            }
            first_frame = false;
            // The toolkit settles hover and click states one frame after the input that changed them.
            extra_frame = had_input && !was_extra;
            if (ctx.close_requested()) glfwSetWindowShouldClose(window, GLFW_TRUE);
        }

        runner.shutdown(geometry_of(window, scale));
        ctx.set_font_upload(nullptr);
        font_texture.release();
        ctx.repainter().set_waker(nullptr);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
    }
    glfwSetWindowUserPointer(window, nullptr);
    glfwDestroyWindow(window);
    glfwTerminate();
    if (!created) return make_error("Failed to create the application");
    return {};
}

}  // namespace trelvan::kit
