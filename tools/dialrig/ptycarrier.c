/* Preloaded into a dialler under test: a pseudo-terminal has no modem
 * status lines, so TIOCMGET fails on it and a dialler that checks the
 * carrier gives up. On a pty slave this answers as a modem port with DSR
 * and CTS up, and DTR and RTS as the speed leaves them (B0 drops DTR).
 *
 * The carrier: with PTYCARRIER_CONTROL naming the simulated modem's control
 * socket, the modem is asked for that line's carrier (up while its data call
 * is; it also hangs the call up when it sees DTR dropped, as a modem set to
 * AT&D2 does). Without it, or when the modem does not answer, the carrier
 * reads up. Every other call goes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);

/* The pty's number, or -1 when fd is no Unix98 pty slave. */
static int pty_slave_number(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return -1;
    unsigned major = major(st.st_rdev);
    if (major < 136 || major > 143) return -1;
    return (int)((major - 136) * 256 + minor(st.st_rdev));
}

static ioctl_fn real;
static const char* control;

/* Looked up at load time: the dialler calls ioctl on small coroutine stacks
 * where a first dlsym or getenv would not fit. */
__attribute__((constructor)) static void find_real(void) {
    real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    control = getenv("PTYCARRIER_CONTROL");
    if (control && (!*control || strlen(control) >= sizeof(((struct sockaddr_un*)0)->sun_path))) control = NULL;
}

/* Kept small and free of stdio for the same small stacks. */
static size_t put_number(char* out, int n) {
    char digits[12];
    size_t len = 0;
    do {
        digits[len++] = (char)('0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (size_t i = 0; i < len; ++i) out[i] = digits[len - 1 - i];
    return len;
}

/* 1: carrier up, 0: down, -1: the modem did not say. */
static int ask_carrier(int pts) {
    if (!control) return -1;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, control, strlen(control));
    int answer = -1;
    if (connect(s, (struct sockaddr*)&addr, sizeof addr) == 0) {
        static const char head[] = "{\"op\": \"line\", \"pts\": ";
        char request[64];
        size_t len = sizeof head - 1;
        memcpy(request, head, len);
        len += put_number(request + len, pts);
        request[len++] = '}';
        request[len++] = '\n';
        char reply[256];
        size_t got = 0;
        if (write(s, request, len) == (ssize_t)len) {
            struct pollfd p = {s, POLLIN, 0};
            while (got < sizeof reply - 1 && !memchr(reply, '\n', got) && poll(&p, 1, 5000) == 1) {
                ssize_t n = read(s, reply + got, sizeof reply - 1 - got);
                if (n <= 0) break;
                got += (size_t)n;
            }
        }
        reply[got] = '\0';
        if (strstr(reply, "\"carrier\": true"))
            answer = 1;
        else if (strstr(reply, "\"carrier\": false"))
            answer = 0;
    }
    close(s);
    return answer;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int saved = errno;
    int rc = real(fd, request, arg);
    if (rc < 0 && request == TIOCMGET && arg && (errno == ENOTTY || errno == EINVAL)) {
        int pts = pty_slave_number(fd);
        if (pts < 0) return rc;
        struct termios t;
        int dtr = tcgetattr(fd, &t) != 0 || cfgetospeed(&t) != B0;
        int carrier = ask_carrier(pts);
        int lines = TIOCM_DSR | TIOCM_CTS;
        if (dtr) lines |= TIOCM_DTR | TIOCM_RTS;
        if (carrier != 0) lines |= TIOCM_CAR;
        *(int*)arg = lines;
        errno = saved;
        return 0;
    }
    return rc;
}
