/* Preloaded into a dialler under test: a pseudo-terminal has no modem
 * status lines, so TIOCMGET fails on it and a dialler that checks the
 * carrier gives up. On a pty slave this answers as a modem port with
 * carrier, DSR and CTS up; every other call goes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);

static int is_pty_slave(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    unsigned major = major(st.st_rdev);
    return major >= 136 && major <= 143; /* Unix98 pty slaves */
}

static ioctl_fn real;

/* Looked up at load time: the dialler calls ioctl on small coroutine stacks
 * where a first dlsym would not fit. */
__attribute__((constructor)) static void find_real(void) { real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl"); }

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int rc = real(fd, request, arg);
    if (rc < 0 && request == TIOCMGET && arg && (errno == ENOTTY || errno == EINVAL) && is_pty_slave(fd)) {
        *(int*)arg = TIOCM_CAR | TIOCM_DSR | TIOCM_CTS | TIOCM_DTR | TIOCM_RTS;
        return 0;
    }
    return rc;
}
