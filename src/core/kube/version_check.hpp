#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace trelvan {

// What the maker has published: the version file's content.
struct VersionInfo {
    std::string current;
    std::optional<std::string> msg;

    friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

// The maker's web site: the version file and the download page live under one https base address.
struct Site {
    std::string base_url;  // "https://host[:port]", no trailing slash
    // A CA bundle to trust instead of the system's store; only test builds set it.
    std::optional<std::string> ca_file;

    // The site this build was configured with (TRELVAN_SITE_URL).
    static Site of_build();

    std::string version_url() const { return base_url + "/static/version.toml"; }
    std::string download_url() const { return base_url + "/download/"; }
};

namespace version_check {

// Reads a version file: `current` (a string) is required, `msg` must be a string when present, every other
// key or table is ignored, and a key given twice rejects the document.
Result<VersionInfo> parse(std::string_view toml_text);

// GET of `url` with the client's defaults: the proxy from the environment, redirects followed, TLS against
// the system's store (or `ca_file`). Every reply's body counts, whatever its status, decoded by the charset
// the reply declares (UTF-8 when none). `cancelled` is polled during the transfer and aborts it when true.
Result<std::string> fetch_text(const std::string& url, const std::optional<std::string>& ca_file,
                               const std::function<bool()>& cancelled = {});

}  // namespace version_check

}  // namespace trelvan
