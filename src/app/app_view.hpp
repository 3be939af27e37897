#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/cell.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/kube/kube_svc_types.hpp"
#include "core/settings/config.hpp"
#include "core/sync/channel.hpp"
#include "kit/context.hpp"
#include "kit/text_layout.hpp"
#include "kit/toasts.hpp"
#include "kit/widgets.hpp"

// The bus the views talk through, the UI context they share and the interface every pane implements.
namespace trelvan::app {

struct LoadPodsData {
    std::vector<PodData> pods;
    int64_t since_seconds = 0;
    std::string kube_context;
    bool load_previous_logs = false;

    friend bool operator==(const LoadPodsData&, const LoadPodsData&) = default;
};

std::string debug_text(const LoadPodsData& data);

// A bus message. The order of the alternatives is their discriminant.
struct AppMsg {
    struct KubeContextSelected {
        std::string context;
        friend bool operator==(const KubeContextSelected&, const KubeContextSelected&) = default;
    };
    struct NamespacesSelected {
        friend bool operator==(const NamespacesSelected&, const NamespacesSelected&) = default;
    };
    struct LoadSelectedPods {
        LoadPodsData data;
        friend bool operator==(const LoadSelectedPods&, const LoadSelectedPods&) = default;
    };
    struct Quit {
        friend bool operator==(const Quit&, const Quit&) = default;
    };
    struct Open {
        friend bool operator==(const Open&, const Open&) = default;
    };
    struct OpenFile {
        std::string path;
        friend bool operator==(const OpenFile&, const OpenFile&) = default;
    };
    using Variant = std::variant<KubeContextSelected, NamespacesSelected, LoadSelectedPods, Quit, Open, OpenFile>;

    Variant value;

    template <class T>
    AppMsg(T v) : value(std::move(v)) {}

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }

    friend bool operator==(const AppMsg&, const AppMsg&) = default;
};

std::string debug_text(const AppMsg& msg);

// One subscriber's queue of bus messages.
class Subscription {
public:
    Subscription(Receiver<AppMsg> receiver, uint64_t id) : receiver(std::move(receiver)), id(id) {}

    // The oldest queued message, without waiting.
    std::optional<AppMsg> poll() { return receiver.try_recv(); }

    Receiver<AppMsg> receiver;
    uint64_t id;
};

using ConfigCell = Cell<AppConfig>;

// The UI context every view borrows while it is drawn; UI thread only.
class AppCtx {
public:
    AppCtx(KubeSvc kube_svc, std::shared_ptr<ConfigCell> config)
        : kube_svc(std::move(kube_svc)), config(std::move(config)) {}

    Subscription subscribe_updates();
    void unsubscribe(uint64_t id);
    // Queues a copy for every subscriber; dead subscribers are removed.
    void publish(AppMsg msg);

    ConfigCell::Ref<std::optional<ProxyConfig>> proxy_config_ref() const;
    // A copy of the stored proxy settings in the form the cluster client takes.
    std::optional<ProxySettings> proxy_settings() const;
    void set_kube_ctx(std::string ctx) { kube_ctx = std::move(ctx); }

    KubeSvc kube_svc;
    kit::Toasts toasts;
    std::optional<std::string> kube_ctx;
    std::optional<std::vector<NamespaceData>> selected_namespaces;
    std::unordered_map<uint64_t, Sender<AppMsg>> subscribers;
    std::shared_ptr<ConfigCell> config;
    uint64_t subscription_counter = 0;
};

// A pane of the window: a sidebar list, a log tab or a pane inside one.
class AppView {
public:
    virtual ~AppView() = default;
    virtual void show(kit::Context& ui, AppCtx& ctx) = 0;
    virtual kit::RichText title() const = 0;
    // The hover text of the view's tab.
    virtual std::optional<kit::TextLayout> details(kit::Context& /*ui*/) const { return std::nullopt; }
    virtual void on_close(AppCtx& /*ctx*/) {}
    virtual void update(AppMsg /*msg*/) {}
};

}  // namespace trelvan::app
