// darir-resgen RESOURCES CONTACT_SHEETS: writes the game's resource set and its contact sheets.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include "game/resources/Generator.h"

// Runs one generation pass on the two paths given and turns the outcome into an exit code: 0 when
// it finishes, 1 when a standard exception stops it, 2 for a wrong argument count.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: darir-resgen RESOURCES CONTACT_SHEETS\n");
        return 2;
    }
    try {
        // hardware_concurrency may return 0 when the count is unknown, which becomes 2 threads
        // here; 16 becomes 8.
        const unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
        const resgen::GeneratedSet set = resgen::generateResources(argv[1], argv[2], threads);
        std::printf("darir-resgen: %zu files in %.1f s\n", set.files, set.seconds);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "darir-resgen: %s\n", e.what());
        return 1;
    }
}
