#pragma once

// The retrieval kit: fetches one URL (http or https) into a local directory,
// with continuation of a partial file, a shared progress and abort block and
// integer results. A small layer over libcurl.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace FetchKit {

// Results of retrieve_url. 0 to 9 are connection-level failures reported at
// once; the others are the document's fate.
enum Result : int {
    FETCH_HOST_UNKNOWN = 1,   // the host name does not resolve
    FETCH_RETRIEVED = 31,     // the document was retrieved (or the server redirected: see newloc)
    FETCH_HTTP_ERROR = 34,    // the server answered with an error status
    FETCH_TRIES_USED = 41,    // the one allowed try failed (refused, dropped, timed out, TLS)
    FETCH_FILE_ERROR = 44,    // the local file cannot be created or written safely
    FETCH_BAD_URL = 45,       // the URL cannot be used (scheme, no file name, "..")
    FETCH_ABORTED = 54,       // the transfer stopped because httpstats.abort was set
    FETCH_TOO_LARGE = 55,     // the document is longer than opt.max_document; nothing of it is kept
};

struct Options {
    int recursion_depth = 0;            // a single retrieval never recurses
    bool recursive = false;
    bool page_requisites = false;
    bool directory_structure = false;
    bool no_directory_structure = false;
    int verbose = -1;
    bool quiet = false;
    char* directory_prefix = nullptr;   // where documents are written; allocated with xmalloc
    bool continue_partial = false;      // continue a partial file from its size
    int tries = 1;                      // tries per URL; only one is carried out
    double read_timeout = 60.0;         // seconds without a byte before the transfer fails
    double connect_timeout = 30.0;
    bool use_netrc = false;             // credentials files are never read
    char* ca_file = nullptr;            // CA bundle for https; null: the system's; xmalloc'd
    int64_t max_document = 0;           // longest document accepted, in bytes; 0: no limit
};

// Progress and abort block shared by the kit and its caller. Each field is
// one atomic word, so any thread may read the latest value.
struct HttpStats {
    std::atomic<int64_t> length{0};    // expected total, part on disk included; -1 unknown
    std::atomic<int64_t> received{0};  // bytes of the document on disk
    std::atomic<int> abort{0};         // non-zero stops the running transfer
    std::atomic<int> pause{0};         // non-zero holds the transfer without dropping it
};

struct FileMemory {
    char* content;
    long long length;
};

extern Options opt;
extern HttpStats httpstats;

// Options back to their defaults; the directory prefix and CA file are kept.
void initialize();

// Fetches `url` into opt.directory_prefix under the last path component of the URL.
// *file receives the local name used and *newloc the redirection target when
// the server redirected (nothing is written then); both are freed with xfree.
// `dt` and `recursive` are accepted for the calling convention and unused.
int retrieve_url(const char* url, char** file, char** newloc, const char* refurl, int* dt, bool recursive);

bool file_exists_p(const char* path);
FileMemory* read_file(const char* path);
void read_file_free(FileMemory* fm);
char* strdupdelim(const char* begin, const char* end);
void cleanup();

void* xmalloc(size_t size);
char* xstrdup(const char* text);
void xfree(void* p);

}  // namespace FetchKit
