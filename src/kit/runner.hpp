#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/app.hpp"
#include "kit/context.hpp"

namespace trelvan::kit {

// The window's inner size as stored under "window" in the shell's storage.
struct WindowGeometry {
    float width = 0;
    float height = 0;
    float x = 0;
    float y = 0;

    std::string to_text() const;
    static std::optional<WindowGeometry> parse(std::string_view text);
};

inline constexpr std::string_view kWindowKey = "window";
inline constexpr std::string_view kToolkitMemoryKey = "toolkit_memory";

// Runs an application's frames and its save cycle, independent of any window system: the window shell
// wraps it with a real window, the tests drive it headless.
class Runner {
public:
    Runner(Context& ctx, std::shared_ptr<storage::Storage> storage);
    ~Runner();

    // Calls the creator; loads the toolkit memory when the application keeps it.
    void create(const AppCreator& creator, Clock::time_point now = Clock::now());
    App* app() const { return app_.get(); }

    // One frame: begin, the application's update, end, then a save when the interval has passed; otherwise a
    // frame is asked for when it will have.
    // Returns true when the font atlas was rebuilt (the renderer must upload it).
    bool run_frame(FrameInput input, Clock::time_point now = Clock::now());

    // The last save, the exit hook, then the application is dropped.
    void shutdown(const std::optional<WindowGeometry>& geometry);

    // The current window geometry, for the stored "window" entry.
    void set_geometry(WindowGeometry g) { geometry_ = g; }

    size_t saves() const { return saves_; }

private:
    void save(Clock::time_point now);

    Context& ctx_;
    std::shared_ptr<storage::Storage> storage_;
    std::unique_ptr<App> app_;
    Frame frame_;
    Clock::time_point last_save_;
    std::optional<WindowGeometry> geometry_;
    size_t saves_ = 0;
};

}  // namespace trelvan::kit
