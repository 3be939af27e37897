/*
 * Carries messages between views and renders them as debug text. Each subscriber gets an id and an
 * unbounded channel whose sender stays in the subscribers map; publish copies a message into every
 * sender and drops those that are closed or fail to send, and unsubscribe drops one by id. Proxy
 * settings are read through a borrow of the shared settings cell.
 */
#include "app/app_view.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "core/base/logging.hpp"
#include "core/settings/ron.hpp"

namespace trelvan::app {
namespace {

auto logger() {
    return logging::get("trelvan::app_view");
}

// Writes the string as a RON literal, quoted and escaped, so names in logs show their exact
// bounds.
std::string debug_quoted(std::string_view s) {
    std::string out;
    ron::write_str(out, s);
    return out;
}

}  // namespace

std::string debug_text(const LoadPodsData& d) {
    std::string pods = "[";
    // Two pods give "[a, b]"; none give "[]".
    for (size_t i = 0; i < d.pods.size(); ++i) pods += (i ? ", " : "") + trelvan::debug_text(d.pods[i]);
    pods += "]";
    return fmt::format("LoadPodsData {{ pods: {}, since_seconds: {}, kube_context: {}, load_previous_logs: {} }}", pods,
                       d.since_seconds, debug_quoted(d.kube_context), d.load_previous_logs);
}

std::string debug_text(const AppMsg& msg) {
    struct Visitor {
        std::string operator()(const AppMsg::KubeContextSelected& m) const {
            return "KubeContextSelected(" + debug_quoted(m.context) + ")";
        }
        std::string operator()(const AppMsg::NamespacesSelected&) const { return "NamespacesSelected"; }
        std::string operator()(const AppMsg::LoadSelectedPods& m) const {
            return "LoadSelectedPods(" + debug_text(m.data) + ")";
        }
        std::string operator()(const AppMsg::Quit&) const { return "Quit"; }
        std::string operator()(const AppMsg::Open&) const { return "Open"; }
        std::string operator()(const AppMsg::OpenFile& m) const { return "OpenFile(" + debug_quoted(m.path) + ")"; }
    };
    return std::visit(Visitor{}, msg.value);
}

// The counter is bumped before use, so ids start at 1 and never repeat.
Subscription AppCtx::subscribe_updates() {
    ++subscription_counter;
    auto [tx, rx] = unbounded_channel<AppMsg>();
    subscribers.insert_or_assign(subscription_counter, std::move(tx));
    return Subscription(std::move(rx), subscription_counter);
}

void AppCtx::unsubscribe(uint64_t id) {
    subscribers.erase(id);
}

void AppCtx::publish(AppMsg msg) {
    // A subscriber drawn earlier in this frame takes the message in the next one, input or not.
    if (kit::Context* ui = kit::Context::current()) ui->request_repaint();
    // Dead ids are erased after the loop, because erasing inside it would break the iteration.
    std::unordered_set<uint64_t> dead;
    for (auto& [id, sender] : subscribers) {
        // Each send takes its own copy, leaving msg whole for the next subscriber and for the
        // failure log.
        AppMsg copy = msg;
        if (sender.is_closed()) {
            SPDLOG_LOGGER_DEBUG(logger(), "Failed to publish msg '{}': {}", debug_text(copy), kChannelClosed);
            dead.insert(id);
            continue;
        }
        if (Status sent = sender.send(std::move(copy)); !sent) {
            SPDLOG_LOGGER_DEBUG(logger(), "Failed to publish msg '{}': {}", debug_text(msg), sent.message());
            dead.insert(id);
        }
    }
    if (!dead.empty()) {
        for (uint64_t id : dead) subscribers.erase(id);
        SPDLOG_LOGGER_INFO(logger(), "Removed inactive subscribers: {}", dead.size());
    }
}

// The Ref keeps the settings cell borrowed while it lives, so a borrow_mut meanwhile aborts.
ConfigCell::Ref<std::optional<ProxyConfig>> AppCtx::proxy_config_ref() const {
    return config->borrow().map([](const AppConfig& c) -> const std::optional<ProxyConfig>& { return c.proxy_config; });
}

std::optional<ProxySettings> AppCtx::proxy_settings() const {
    auto proxy = proxy_config_ref();
    // No proxy settings while none are configured; otherwise both fields are copied out, and the
    // borrow ends on return.
    if (!*proxy) return std::nullopt;
    return ProxySettings{(*proxy)->use_proxy, (*proxy)->proxy_url};
}

}  // namespace trelvan::app
