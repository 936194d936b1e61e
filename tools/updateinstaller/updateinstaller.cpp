// Stand-in for the outside "UpdateInstaller" program, for the tests and the
// demo. It installs nothing: it appends its argument vector to the file
// named by UPDATEINSTALLER_RECORD (one argument a line, then an empty line)
// and exits with the status given in UPDATEINSTALLER_EXIT (0 when unset).
// With UPDATEINSTALLER_WAIT_FILE set it first waits until that file exists.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (const char* wait = std::getenv("UPDATEINSTALLER_WAIT_FILE")) {
        for (int i = 0; i < 6000 && access(wait, F_OK) != 0; ++i) usleep(10000);
    }
    if (const char* record = std::getenv("UPDATEINSTALLER_RECORD")) {
        std::string text;
        for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + "\n";
        text += "\n";
        if (FILE* f = std::fopen(record, "a")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    const char* code = std::getenv("UPDATEINSTALLER_EXIT");
    return code != nullptr ? std::atoi(code) : 0;
}
