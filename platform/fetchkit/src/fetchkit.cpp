#include "fetchkit/fetchkit.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace FetchKit {

Options opt;
HttpStats httpstats;

namespace {

std::once_flag g_curlInit;

void GlobalInit() {
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The last path component of the URL (query and fragment dropped), or the
// default document name for a URL that ends with "/". Empty: unusable.
std::string LocalName(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    size_t pathStart = url.find('/', scheme + 3);
    if (pathStart == std::string::npos) return "index.html";
    size_t pathEnd = url.find_first_of("?#", pathStart);
    std::string path = url.substr(pathStart, pathEnd == std::string::npos ? std::string::npos : pathEnd - pathStart);
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty()) return "index.html";
    // The name becomes a path inside the prefix: it may not climb out of it.
    if (name == "." || name == ".." || name.find('%') != std::string::npos) return {};
    return name;
}

struct Transfer {
    CURL* curl = nullptr;
    std::string path;
    int64_t offset = 0;        // bytes on disk when the transfer began
    int64_t base = -1;         // offset the body is written at; -1 until the status is known
    long code = 0;
    int fd = -1;
    bool aborted = false;
    bool fileError = false;
    bool tooLarge = false;
    bool rangeMismatch = false;
    bool paused = false;
    int64_t rangeStart = -1;   // from Content-Range
};

// A regular file of ours with no other name, opened without following a
// symbolic link: another local user cannot plant one where we write.
int OpenPrivate(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        close(fd);
        return -1;
    }
    return fd;
}

bool BeginBody(Transfer& t) {
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.code);
    if (t.code != 200 && t.code != 206) {
        t.base = -2;   // not a document: the body is discarded
        return true;
    }
    if (t.code == 206 && t.rangeStart != t.offset) {
        t.rangeMismatch = true;
        return false;
    }
    t.base = t.code == 206 ? t.offset : 0;
    t.fd = OpenPrivate(t.path);
    if (t.fd < 0 || ftruncate(t.fd, t.base) != 0 || lseek(t.fd, t.base, SEEK_SET) != t.base) {
        t.fileError = true;
        return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (opt.max_document > 0 && length >= 0 && t.base + length > opt.max_document) {
        t.tooLarge = true;
        return false;
    }
    httpstats.length = length < 0 ? -1 : t.base + length;
    httpstats.received = t.base;
    return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string line(data, n);
    if (line.compare(0, 5, "HTTP/") == 0) t.rangeStart = -1;   // a new response begins
    static const char kRange[] = "content-range:";
    if (line.size() > sizeof kRange - 1 && strncasecmp(line.c_str(), kRange, sizeof kRange - 1) == 0) {
        size_t bytes = line.find("bytes ");
        if (bytes != std::string::npos) t.rangeStart = std::strtoll(line.c_str() + bytes + 6, nullptr, 10);
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    if (httpstats.abort) {
        t.aborted = true;
        return 0;
    }
    if (t.base == -1 && !BeginBody(t)) return 0;
    if (t.base == -2) return n;
    // A server that sends no length, or more than it announced, is cut off too.
    if (opt.max_document > 0 && httpstats.received + static_cast<int64_t>(n) > opt.max_document) {
        t.tooLarge = true;
        return 0;
    }
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(t.fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            t.fileError = true;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    httpstats.received += static_cast<int64_t>(n);
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (httpstats.abort) {
        t.aborted = true;
        return 1;
    }
    bool wantPause = httpstats.pause != 0;
    if (wantPause != t.paused) {
        t.paused = wantPause;
        curl_easy_pause(t.curl, wantPause ? CURLPAUSE_RECV : CURLPAUSE_CONT);
    }
    return 0;
}

}  // namespace

void initialize() {
    GlobalInit();
    char* prefix = opt.directory_prefix;
    char* ca = opt.ca_file;
    opt = Options();
    opt.directory_prefix = prefix;
    opt.ca_file = ca;
}

int retrieve_url(const char* url, char** file, char** newloc, const char* /*refurl*/, int* /*dt*/,
                 bool /*recursive*/) {
    GlobalInit();
    if (file) *file = nullptr;
    if (newloc) *newloc = nullptr;
    if (!url) return FETCH_BAD_URL;
    std::string name = LocalName(url);
    if (name.empty()) return FETCH_BAD_URL;

    Transfer t;
    t.path = opt.directory_prefix && *opt.directory_prefix ? std::string(opt.directory_prefix) + "/" + name : name;
    if (file) *file = xstrdup(t.path.c_str());

    struct stat st;
    if (lstat(t.path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return FETCH_FILE_ERROR;
        if (opt.continue_partial) t.offset = st.st_size;
    }

    t.curl = curl_easy_init();
    if (!t.curl) return FETCH_TRIES_USED;
    CURL* c = t.curl;
    curl_easy_setopt(c, CURLOPT_URL, url);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 16384L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opt.connect_timeout * 1000.0));
    // No byte for the read time-out ends the transfer, like a read that times out.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::ceil(opt.read_timeout)));
    if (opt.ca_file && *opt.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, opt.ca_file);
    // The range is asked for by hand so that a server that ignores it (200)
    // restarts the document instead of failing the transfer.
    std::string range;
    if (t.offset > 0) {
        range = std::to_string(t.offset) + "-";
        curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    httpstats.length = -1;
    httpstats.received = t.offset;
    CURLcode rc = curl_easy_perform(c);

    int result = FETCH_TRIES_USED;
    if (t.tooLarge) {
        result = FETCH_TOO_LARGE;
    } else if (t.aborted || rc == CURLE_ABORTED_BY_CALLBACK) {
        result = FETCH_ABORTED;
    } else if (t.fileError) {
        result = FETCH_FILE_ERROR;
    } else if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY) {
        result = FETCH_HOST_UNKNOWN;
    } else if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT) {
        result = FETCH_BAD_URL;
    } else if (rc == CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        if (code == 200 || code == 206) {
            // An empty document never reaches the body callback.
            if (t.base == -1 && !BeginBody(t)) result = t.fileError ? FETCH_FILE_ERROR : FETCH_TRIES_USED;
            else result = FETCH_RETRIEVED;
        } else if (code == 416 && t.offset > 0) {
            // Nothing past the end of the partial file: it is complete.
            httpstats.length = t.offset;
            result = FETCH_RETRIEVED;
        } else if (code >= 300 && code < 400) {
            char* location = nullptr;
            curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
            if (newloc) *newloc = xstrdup(location ? location : "");
            result = FETCH_RETRIEVED;
        } else {
            result = FETCH_HTTP_ERROR;
        }
    }
    if (t.fd >= 0) close(t.fd);
    // Half of an oversized document must not be read as if it were whole.
    if (t.tooLarge) unlink(t.path.c_str());
    curl_easy_cleanup(c);
    return result;
}

bool file_exists_p(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0;
}

FileMemory* read_file(const char* path) {
    if (!path) return nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    std::string data;
    char buf[16384];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return nullptr;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    auto* fm = static_cast<FileMemory*>(xmalloc(sizeof(FileMemory)));
    fm->content = static_cast<char*>(xmalloc(data.size() + 1));
    std::memcpy(fm->content, data.data(), data.size());
    fm->content[data.size()] = '\0';
    fm->length = static_cast<long long>(data.size());
    return fm;
}

void read_file_free(FileMemory* fm) {
    if (!fm) return;
    xfree(fm->content);
    xfree(fm);
}

char* strdupdelim(const char* begin, const char* end) {
    size_t n = static_cast<size_t>(end - begin);
    char* s = static_cast<char*>(xmalloc(n + 1));
    std::memcpy(s, begin, n);
    s[n] = '\0';
    return s;
}

// Nothing is kept between retrievals but the options, which stay for the
// next initialize().
void cleanup() {
    httpstats.abort = 0;
    httpstats.pause = 0;
}

void* xmalloc(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) std::abort();
    return p;
}

char* xstrdup(const char* text) {
    size_t n = std::strlen(text);
    return strdupdelim(text, text + n);
}

void xfree(void* p) { std::free(p); }

}  // namespace FetchKit
