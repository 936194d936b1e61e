#pragma once

#include <cstdint>

namespace LiveUpdateLib {

// The step a fetch or a report belongs to.
enum LiveUpdateStep : int32_t {
    LU_STEP_IDLE = 0,
    LU_STEP_INIT = 1,             // only reported
    LU_STEP_CHECK_USER = 2,       // description asked for by the user
    LU_STEP_CHECK_DOWNLOAD = 3,   // description before a package download
    LU_STEP_CHECK_RESUME = 4,     // description before a paused download goes on
    LU_STEP_CHECK_PERIODIC = 5,   // description of the update schedule
    LU_STEP_UNUSED = 6,
    LU_STEP_PACKAGE = 7,          // package download
};

// The result reported with a step; 0 is success.
enum LiveUpdateStatus : int32_t {
    LU_OK = 0,
    LU_RETRIEVAL_FAILED = 1,      // no status of its own (an HTTP error on a description too)
    LU_NOT_CONFIGURED = 2,        // used by the update screens only
    LU_NO_DESCRIPTION_NAME = 3,
    LU_NO_DESCRIPTION_READ = 6,
    LU_NO_NEW_VERSION = 8,        // also: package answered with an error status or redirected
    LU_EMPTY_URL_OR_PATH = 9,
    LU_MISSING_LOCATION = 10,     // base URL, file name or download directory missing
    LU_THREAD_NOT_CREATED = 14,
    LU_CONNECTION_FAILED = 15,
    LU_THREAD_NOT_STARTED = 16,
    LU_STOPPED = 18,
    LU_IN_PROGRESS = 19,
    LU_PACKAGE_REJECTED = 20,     // CRC-32 or signature does not match
    LU_FOLDER_UNUSABLE = 21,      // the download folder cannot be made or written
};

// Listener of the engine and of its download threads.
class LiveUpdateEvent {
public:
    virtual ~LiveUpdateEvent() = default;
    // `flag` is part of the signature only; notifiers pass a local that starts false.
    virtual void OnDownloadProgress(LiveUpdateStep step, LiveUpdateStatus status, bool& flag) {
        (void)step;
        (void)status;
        (void)flag;
    }
};

}  // namespace LiveUpdateLib
