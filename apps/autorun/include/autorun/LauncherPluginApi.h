#pragma once

// What a launcher plug-in library sees of the launcher. It exports, by name,
//   extern "C" void DoBefore(const Launcher::Configuration* record);
//   extern "C" void DoAfter(const Launcher::Configuration* record);
// either of which may be missing. The record is read only.
namespace Launcher {

struct Configuration {
    const wchar_t* paths[4];
    bool flag;
};

extern "C" typedef void (*Entry)(const Configuration* record);

}  // namespace Launcher
