#pragma once

// The flasher library's entry points, as the firmware plug-in calls them
// (looked up by name; plain C calling convention).
#ifdef __cplusplus
extern "C" {
#endif

// `versionText`: the modem's version reply, each line followed by CR LF.
// `fileList`: the full paths of the shipped firmware files, joined by ';'.
// Returns "" when no file applies, else the file to flash; the text stays
// owned by the library.
typedef const char* (*CheckFirmwareVersionFn)(const char* versionText, const char* fileList);
// Flashes `file` through the serial device at `portPath` (which the caller
// has released). Returns 1 on success, else an error code. The seven
// trailing arguments are reserved and passed as 0.
typedef int (*UpdaterFn)(const char* file, const char* portPath, int, int, int, int, int, int, int);
// The current phase (1 initialisation, 2 download, 3 flashing, 4
// finalisation) and percent; callable while Updater runs on another thread.
typedef void (*ProgressFn)(int* phase, int* percent);

#ifdef __cplusplus
}
#endif
