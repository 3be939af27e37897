// The program for the end-to-end tests: the same application, with the maker's site taken from the environment
// (TRELVAN_TEST_SITE_URL, an https address, and TRELVAN_TEST_SITE_CA, the CA bundle that signed its
// certificate), so the version check can meet a local server; without them the site is the tests' loopback
// address where nothing listens. Built only with the tests; the shipped program always uses the build's site and
// the system's certificate store.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/main.hpp"

int main(int argc, char** argv) {
    trelvan::Site site = trelvan::Site::of_build();
    if (const char* url = std::getenv("TRELVAN_TEST_SITE_URL"); url && *url) {
        if (std::string(url).rfind("https://", 0) != 0) {
            std::fprintf(stderr, "TRELVAN_TEST_SITE_URL must be an https address\n");
            return 2;
        }
        site.base_url = url;
    }
    if (const char* ca = std::getenv("TRELVAN_TEST_SITE_CA"); ca && *ca) site.ca_file = ca;
    return trelvan::shell::main(argc, argv, std::move(site));
}
