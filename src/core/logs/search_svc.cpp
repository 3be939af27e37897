/*
 * Turns UI requests into messages on a log worker's channel. A query is compiled, given a colour
 * and wrapped in a new search before it is sent. Removals and facet filters are sent the same way.
 * Only `add_search_with_findings` changes the instance's own lists. A process-wide table keeps one
 * colour per query text.
 */
#include "core/logs/search_svc.hpp"

#include "core/base/logging.hpp"

namespace trelvan {

SearchSvc::SearchSvc(WorkerSender s, std::vector<SearchPtr> first_searches)
    : searches(std::move(first_searches)), sender(std::move(s)) {
    // Each first search starts with an empty findings list; `try_emplace` leaves an existing entry
    // alone if the same pointer appears twice.
    for (const auto& search : searches) findings.try_emplace(search);
}

Status SearchSvc::search(const WorkerSender& sender, std::optional<Uuid> id, const std::string& name,
                         const std::string& query, std::optional<Color32> color) {
    auto compiled = Regex::compile(query);
    // A query that does not compile returns its error here, so nothing is sent and no colour is
    // remembered.
    if (!compiled) return compiled.error();
    Color32 chosen;
    if (color) {
        chosen = *color;
    } else {
        std::optional<Color32> known;
        {
            // The read lock lives only inside this block, so it is released before the write lock
            // below is taken.
            auto colors = util::colors().read();
            if (auto it = colors->find(query); it != colors->end()) known = it->second;
        }
        if (known) {
            chosen = *known;
        } else {
            // Each channel is drawn between 100 and 200, which keeps generated colours away from
            // near-black and near-white.
            chosen.r = uint8_t(random_int(100, 200));
            chosen.g = uint8_t(random_int(100, 200));
            chosen.b = uint8_t(random_int(100, 200));
            chosen.a = 255;
            util::colors().write()->insert_or_assign(query, chosen);
        }
    }
    // Without a given id the search gets a fresh random UUID.
    auto search = std::make_shared<Search>(id.value_or(Uuid::new_v4()), name, std::move(compiled).value(),
                                           kSearchIcon, chosen);
    return add_search(sender, std::move(search));
}

Status SearchSvc::add_search(const WorkerSender& sender, SearchPtr search) {
    return sender.send(worker_msg::AddSearch{std::move(search)});
}

Status SearchSvc::remove_search(const WorkerSender& sender, const SearchPtr& search) {
    return sender.send(worker_msg::RemoveSearch{search});
}

void SearchSvc::apply_facet_filters(const WorkerSender& sender, FacetFilters filters) {
    auto sent = sender.send(worker_msg::ApplyFacetFilters{std::move(filters)});
    if (!sent)
        SPDLOG_LOGGER_WARN(logging::get("trelvan::kube_svc"), "Failed to apply facet filters: {}", sent.message());
}

void SearchSvc::add_search_with_findings(SearchPtr search, LogList findings_list) {
    searches.push_back(search);
    // If an equal search key is already present, its findings are replaced rather than kept.
    findings.insert_or_assign(std::move(search), std::move(findings_list));
}

namespace util {
RwLock<std::unordered_map<std::string, Color32>>& colors() {
    // Allocated once and never deleted, so the table stays usable during static destruction.
    static auto* colors = new RwLock<std::unordered_map<std::string, Color32>>();
    return *colors;
}
}  // namespace util

}  // namespace trelvan
