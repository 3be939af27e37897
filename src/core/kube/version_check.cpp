/*
 * Fetches the text at one https address with a blocking libcurl easy transfer and parses a small
 * TOML version file. fetch_text gathers the body into a Transfer through on_write and lets
 * on_progress abort when the cancel callback returns true. decode then turns the body into UTF-8
 * by the charset that charset_of takes from the Content-Type header. Site::of_build takes the base
 * address from a weakly linked function when a program defines one, else from the build macro.
 */
#include "core/kube/version_check.hpp"

#include <iconv.h>

#include <cerrno>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>
#include <toml++/toml.h>

#include "core/base/utf8.hpp"

#ifndef TRELVAN_SITE_URL
#error "TRELVAN_SITE_URL is set by the build"
#endif

namespace trelvan {
namespace {

struct Transfer {
    std::string body;
    std::string content_type;
    // Points at the caller's function, which must outlive the transfer; null and an empty function
    // both mean never cancel.
    const std::function<bool()>* cancelled = nullptr;
};

size_t on_write(char* data, size_t size, size_t n, void* user) {
    static_cast<Transfer*>(user)->body.append(data, size * n);
    return size * n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(user);
    // A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK, which fetch_text reports
    // as a cancelled request.
    return t->cancelled && *t->cancelled && (*t->cancelled)() ? 1 : 0;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The charset parameter of a Content-Type value, lower case; empty when none.
std::string charset_of(const std::string& content_type) {
    const std::string ct = lower(content_type);
    size_t at = ct.find("charset=");
    if (at == std::string::npos) return {};
    // Skips the eight characters of "charset=". For `text/plain; Charset="ISO-8859-1"` the result
    // is iso-8859-1; quotes and blanks are dropped anywhere up to the next ';'.
    at += 8;
    std::string v;
    for (size_t i = at; i < ct.size() && ct[i] != ';'; ++i)
        if (ct[i] != '"' && ct[i] != '\'' && ct[i] != ' ' && ct[i] != '\t') v += ct[i];
    return v;
}

Result<std::string> decode(const std::string& body, const std::string& charset) {
    // These names, and a reply with no charset, skip iconv and only go through utf8::to_valid.
    if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii")
        return utf8::to_valid(body);
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == iconv_t(-1)) return make_error(fmt::format("unsupported charset '{}' of the reply", charset));
    std::string out;
    // Copied because iconv advances a non-const char pointer over its input.
    std::string in = body;
    char* src = in.data();
    size_t src_left = in.size();
    char buf[4096];
    // Converts in 4 KiB pieces; E2BIG only means buf is full, so the output is kept and the loop
    // goes on.
    while (src_left > 0) {
        char* dst = buf;
        size_t dst_left = sizeof buf;
        const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        // What was converted is appended before the error is looked at, so no output is lost.
        out.append(buf, size_t(dst - buf));
        if (rc == size_t(-1) && errno != E2BIG) {
            if (errno == EILSEQ || errno == EINVAL) {
                // Like a lenient decoder: an undecodable byte becomes U+FFFD.
                out += "\xEF\xBF\xBD";
                // Skips one byte; an incomplete sequence at the end of the input is handled the
                // same way, one byte at a time.
                ++src;
                --src_left;
                continue;
            }
            // Any other error stops the conversion and returns what was converted so far.
            break;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

// A test program links a definition of its own, a loopback address, so that no test asks the maker's site.
extern "C" __attribute__((weak)) const char* trelvan_build_site_url();

Site Site::of_build() {
    // An undefined weak symbol has a null address, so this branch is taken only when some linked
    // program defines the function.
    if (trelvan_build_site_url) return Site{trelvan_build_site_url(), std::nullopt};
    return Site{TRELVAN_SITE_URL, std::nullopt};
}

namespace version_check {

Result<VersionInfo> parse(std::string_view toml_text) {
    toml::table doc;
    try {
        doc = toml::parse(toml_text);
    } catch (const toml::parse_error& e) {
        const auto& at = e.source().begin;
        return make_error(fmt::format("{} at line {} column {}", e.description(), at.line, at.column));
    }
    // Looks only at top-level keys; a `current` inside a table is not found.
    const toml::node* current = doc.get("current");
    if (!current) return make_error("missing field `current`");
    if (!current->is_string()) return make_error("invalid type for `current`: expected a string");
    VersionInfo info;
    info.current = current->as_string()->get();
    if (const toml::node* msg = doc.get("msg")) {
        if (!msg->is_string()) return make_error("invalid type for `msg`: expected a string");
        info.msg = msg->as_string()->get();
    }
    return info;
}

Result<std::string> fetch_text(const std::string& url, const std::optional<std::string>& ca_file,
                               const std::function<bool()>& cancelled) {
    static std::once_flag once;
    // Runs the global init once across threads, since concurrent calls to curl_global_init are not
    // allowed.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* easy = curl_easy_init();
    if (!easy) return make_error("could not create an HTTP transfer");
    Transfer t;
    t.cancelled = &cancelled;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals, which a multithreaded process cannot share safely.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    // Progress is off by default; turning it on makes libcurl call on_progress, which the cancel
    // check needs.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    // Only https, also after a redirect.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // The transfer's own Accept header is "*/*"; the proxy comes from https_proxy / HTTPS_PROXY, all_proxy /
    // ALL_PROXY and no_proxy / NO_PROXY, which libcurl reads itself when no proxy is set.
    if (ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file->c_str());
    const CURLcode rc = curl_easy_perform(easy);
    char* ct = nullptr;
    // The type string belongs to the easy handle, so it is copied before curl_easy_cleanup frees
    // it.
    if (rc == CURLE_OK && curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) t.content_type = ct;
    curl_easy_cleanup(easy);
    if (rc != CURLE_OK) {
        if (rc == CURLE_ABORTED_BY_CALLBACK) return make_error("the request was cancelled");
        // An empty errbuf is reported as "no details".
        return make_error(fmt::format("{}: {}", curl_easy_strerror(rc), errbuf[0] ? errbuf : "no details"));
    }
    return decode(t.body, charset_of(t.content_type));
}

}  // namespace version_check

}  // namespace trelvan
