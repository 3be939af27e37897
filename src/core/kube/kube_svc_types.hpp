#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/date_time.hpp"

namespace trelvan {

// One namespace row of the sidebar; `namespace_` is empty for the "All" entry.
struct NamespaceData {
    std::string name;
    std::string namespace_;
    bool selected = false;
    bool all_namespaces = false;

    friend bool operator==(const NamespaceData&, const NamespaceData&) = default;
};

enum class PodState : uint8_t { Undefined = 0, Pending = 1, Running = 2, Terminated = 3, Succeeded = 4 };

// One pod row: `containers` lists the init containers, then the containers, in spec order.
struct PodData {
    std::optional<DateTime> created_at;
    std::string name;
    std::string namespace_;
    bool selected = false;
    std::vector<std::string> containers;
    PodState state = PodState::Undefined;

    friend bool operator==(const PodData&, const PodData&) = default;
};

// From a pod's `status` object (null or absent counts as phase "Unknown").
PodState pod_state_from_phase(const nlohmann::json* status);

// Why a pending pod (a pod object) has not started: "no node assigned yet" (with the scheduler's message when
// it gave one), else the status's reason.
std::string pod_pending_reason(const nlohmann::json& pod);

// The "All" entry that heads a namespace list.
NamespaceData all_namespaces_entry();
// One row per item of a NamespaceList, in reply order.
std::vector<NamespaceData> namespaces_from_list(const nlohmann::json& list);
PodData pod_from_json(const nlohmann::json& pod);

// Debug texts: the type name and its fields in declared order.
std::string debug_text(PodState state);
std::string debug_text(const NamespaceData& ns);
std::string debug_text(const PodData& pod);

}  // namespace trelvan
