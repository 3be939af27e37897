/*
 * Converts API server JSON into NamespaceData and PodData and renders both as debug text. Every
 * lookup goes through member and text_member. These treat a non-object, a missing key and a null
 * value alike, and read non-string values as empty text. As a result, partial or malformed objects
 * give empty fields rather than exceptions. pod_pending_reason puts into words why a pod is still
 * waiting.
 */
#include "core/kube/kube_svc_types.hpp"

#include <fmt/format.h>

namespace trelvan {
namespace {

// Returns null for a non-object, an absent key or a JSON null, so callers test a single pointer.
const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
}

std::string text_member(const nlohmann::json& obj, const char* key) {
    const auto* v = member(obj, key);
    // A non-string value reads as empty: {"name": 5} gives "".
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// metadata.name, else metadata.generateName, else empty.
std::string object_name(const nlohmann::json& meta) {
    std::string name = text_member(meta, "name");
    return name.empty() ? text_member(meta, "generateName") : name;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Escapes only the double quote and the backslash, so a"b becomes "a\"b".
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

void append_names(std::vector<std::string>& out, const nlohmann::json* list) {
    if (!list || !list->is_array()) return;
    // Each array element adds one entry, even one without a name, which adds "".
    for (const auto& c : *list) out.push_back(text_member(c, "name"));
}

}  // namespace

PodState pod_state_from_phase(const nlohmann::json* status) {
    // "Failed" maps to Terminated. Any other phase, such as "Unknown", or no phase at all gives
    // Undefined.
    const std::string phase = status ? text_member(*status, "phase") : std::string();
    if (phase == "Pending") return PodState::Pending;
    if (phase == "Running") return PodState::Running;
    if (phase == "Failed") return PodState::Terminated;
    if (phase == "Succeeded") return PodState::Succeeded;
    return PodState::Undefined;
}

std::string pod_pending_reason(const nlohmann::json& pod) {
    const nlohmann::json* status = member(pod, "status");
    const nlohmann::json* spec = member(pod, "spec");
    // A pod with no spec or no nodeName counts as unscheduled. Each PodScheduled=False condition
    // that has a message appends it in parentheses, so several matching conditions append several
    // messages.
    if (!spec || text_member(*spec, "nodeName").empty()) {
        std::string out = "no node assigned yet";
        if (const auto* conditions = status ? member(*status, "conditions") : nullptr; conditions && conditions->is_array())
            for (const auto& c : *conditions)
                if (text_member(c, "type") == "PodScheduled" && text_member(c, "status") == "False") {
                    const std::string message = text_member(c, "message");
                    if (!message.empty()) out += " (" + message + ")";
                }
        return out;
    }
    std::string reason = status ? text_member(*status, "reason") : std::string();
    // A scheduled pod reports status.reason, or a generic text when the reason is empty.
    return reason.empty() ? "waiting for its containers to start" : reason;
}

// The "All" entry is the one with an empty namespace_ and all_namespaces set to true.
NamespaceData all_namespaces_entry() { return NamespaceData{"All", "", false, true}; }

std::vector<NamespaceData> namespaces_from_list(const nlohmann::json& list) {
    std::vector<NamespaceData> out;
    const auto* items = member(list, "items");
    if (!items || !items->is_array()) return out;
    for (const auto& item : *items) {
        const auto* meta = member(item, "metadata");
        const std::string name = meta ? object_name(*meta) : std::string();
        // Items without metadata still add an entry, with an empty name; the name is used both as
        // the label and as the namespace.
        out.push_back(NamespaceData{name, name, false, false});
    }
    return out;
}

PodData pod_from_json(const nlohmann::json& pod) {
    PodData p;
    if (const auto* meta = member(pod, "metadata")) {
        p.name = object_name(*meta);
        p.namespace_ = text_member(*meta, "namespace");
        // Only a non-empty creationTimestamp is parsed; otherwise created_at keeps its default
        // value.
        if (const std::string created = text_member(*meta, "creationTimestamp"); !created.empty())
            p.created_at = DateTime::parse_rfc3339(created);
    }
    if (const auto* spec = member(pod, "spec")) {
        // Init containers come before regular ones, each group in the order the spec lists it.
        append_names(p.containers, member(*spec, "initContainers"));
        append_names(p.containers, member(*spec, "containers"));
    }
    p.state = pod_state_from_phase(member(pod, "status"));
    return p;
}

std::string debug_text(PodState state) {
    switch (state) {
        case PodState::Undefined: return "Undefined";
        case PodState::Pending: return "Pending";
        case PodState::Running: return "Running";
        case PodState::Terminated: return "Terminated";
        case PodState::Succeeded: return "Succeeded";
    }
    // Reached only for a value outside the enumerators, which prints the same as Undefined.
    return "Undefined";
}

std::string debug_text(const NamespaceData& ns) {
    return fmt::format("NamespaceData {{ name: {}, namespace: {}, selected: {}, all_namespaces: {} }}",
                       quoted(ns.name), quoted(ns.namespace_), ns.selected, ns.all_namespaces);
}

std::string debug_text(const PodData& pod) {
    std::string containers = "[";
    for (size_t i = 0; i < pod.containers.size(); ++i)
        containers += (i ? ", " : "") + quoted(pod.containers[i]);
    containers += "]";
    // A pod without created_at prints None in that field.
    return fmt::format(
        "PodData {{ created_at: {}, name: {}, namespace: {}, selected: {}, containers: {}, state: {} }}",
        pod.created_at ? pod.created_at->to_rfc3339() : std::string("None"), quoted(pod.name),
        quoted(pod.namespace_), pod.selected, containers, debug_text(pod.state));
}

}  // namespace trelvan
