// Linked into every test program and benchmark: their builds' site is a loopback port where nothing listens, so
// no test asks a host outside the machine. A test that needs the site starts the test server and passes its address.
extern "C" const char* trelvan_build_site_url() {
    return "https://127.0.0.1:1";
}
