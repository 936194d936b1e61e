// An example launcher plug-in: appends one line per call, naming the entry
// and the record it was given, to the file named by LAUNCHER_EXAMPLE_LOG.
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "autorun/LauncherPluginApi.h"

namespace {

void Record(const char* entry, const Launcher::Configuration* record) {
    const char* file = std::getenv("LAUNCHER_EXAMPLE_LOG");
    if (!file || !record) return;
    FILE* out = std::fopen(file, "a");
    if (!out) return;
    std::fprintf(out, "%s %ls %d\n", entry, record->paths[0] ? record->paths[0] : L"", record->flag ? 1 : 0);
    std::fclose(out);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void DoBefore(const Launcher::Configuration* record) {
    Record("DoBefore", record);
}

#ifndef EXAMPLE_WITHOUT_AFTER
extern "C" __attribute__((visibility("default"))) void DoAfter(const Launcher::Configuration* record) {
    Record("DoAfter", record);
}
#endif
