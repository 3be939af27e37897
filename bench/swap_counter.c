// Counts the frames a program presents (its glfwSwapBuffers calls) into the file named by SWAP_COUNT_FILE, with
// the CLOCK_MONOTONIC times (ns) of the first and the latest. Preloaded by idle_window.sh and startup_frame_bench
// into the program under measurement.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct GLFWwindow GLFWwindow;

static unsigned long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (unsigned long long)ts.tv_sec * 1000000000ull + (unsigned long long)ts.tv_nsec;
}

void glfwSwapBuffers(GLFWwindow* window) {
    static void (*real)(GLFWwindow*);
    static unsigned long count;
    static unsigned long long first;
    if (!real) real = (void (*)(GLFWwindow*))dlsym(RTLD_NEXT, "glfwSwapBuffers");
    real(window);
    const unsigned long long t = now_ns();
    if (++count == 1) first = t;
    const char* path = getenv("SWAP_COUNT_FILE");
    FILE* f = path ? fopen(path, "w") : NULL;
    if (f) {
        fprintf(f, "%lu %llu %llu\n", count, first, t);
        fclose(f);
    }
}
