// The process entry of darir.
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: darir [--help] [--version]\n"
    "  --help      show this text\n"
    "  --version   print the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("darir %s\n", DARIR_VERSION);
            return 0;
        }
        std::fprintf(stderr, "darir: unknown argument %s\n%s", argv[i], kUsage);
        return 2;
    }
    std::fputs(kUsage, stdout);
    return 0;
}
