#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/base/result.hpp"
#include "kit/context.hpp"

namespace trelvan::storage {
class Storage;
}

namespace trelvan::kit {

class Frame;

// What the window shell hands to the application creator.
struct CreationContext {
    Context& ctx;
    std::shared_ptr<storage::Storage> storage;  // null when the program runs without storage
};

// The application the window shell runs: one update per frame on the UI thread.
class App {
public:
    virtual ~App() = default;
    virtual void update(Context& ctx, Frame& frame) = 0;
    // Writes the application's state into the storage; the shell then writes the file.
    virtual void save(storage::Storage& /*storage*/) {}
    // A write of the storage's file failed (the message names the file and the reason); once per run of failures.
    virtual void on_save_failed(const std::string& /*message*/) {}
    // Whether the toolkit's own memory (window positions, table widths ...) is kept between runs.
    virtual bool persist_toolkit_memory() const { return true; }
    virtual void on_exit() {}
    virtual std::chrono::milliseconds auto_save_interval() const { return std::chrono::seconds(30); }
    virtual ImVec4 clear_color() const { return ImVec4(0.1f, 0.1f, 0.1f, 1.0f); }
};

using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

// The running window as the application sees it during a frame.
class Frame {
public:
    explicit Frame(std::shared_ptr<storage::Storage> storage) : storage_(std::move(storage)) {}
    storage::Storage* storage() const { return storage_.get(); }
    // Saves at the end of this frame instead of at the save cycle's deadline.
    void save_now() { save_now_ = true; }
    bool take_save_request() { return std::exchange(save_now_, false); }

private:
    std::shared_ptr<storage::Storage> storage_;
    bool save_now_ = false;
};

}  // namespace trelvan::kit
