/*
 * Lets libserialport open a pseudo-terminal, for the tests of our
 * libserialport facility only.
 *
 * libserialport looks a port up under /sys/class/tty, where a
 * pseudo-terminal has no entry, and reads and sets the modem lines, which a
 * pseudo-terminal does not have (ENOTTY). Linked into a test program, the
 * definitions below take the place of the C library's for libserialport too
 * (the program's own symbols come first in the dynamic linker's search), so
 * no LD_PRELOAD is needed:
 *   - the lookup of /sys/class/tty/pts/N finds a virtual tty's entry;
 *   - the modem-line requests on a pseudo-terminal succeed on a set of lines
 *     kept here, which the test can read back.
 * Every other call goes to the C library unchanged.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char PTS_ENTRY[] = "/sys/class/tty/pts/";
static const char VIRTUAL_TTY[] = "../../devices/virtual/tty/pts";

static int modem_lines;

int pty_shim_modem_lines(void) { return modem_lines; }

static int is_pts_entry(const char* path) { return strncmp(path, PTS_ENTRY, sizeof PTS_ENTRY - 1) == 0; }

/* libserialport is built against the C library's old stat entry points. */
int __lxstat(int version, const char* path, struct stat* buf) {
    (void)version;
    if (is_pts_entry(path)) {
        memset(buf, 0, sizeof *buf);
        buf->st_mode = S_IFLNK | 0777;
        return 0;
    }
    return lstat(path, buf);
}

ssize_t readlink(const char* restrict path, char* restrict buf, size_t size) {
    static ssize_t (*real)(const char*, char*, size_t);
    if (is_pts_entry(path)) {
        size_t length = strlen(VIRTUAL_TTY);
        if (length > size) length = size;
        memcpy(buf, VIRTUAL_TTY, length);
        return (ssize_t)length;
    }
    if (!real) real = (ssize_t(*)(const char*, char*, size_t))dlsym(RTLD_NEXT, "readlink");
    return real(path, buf, size);
}

int ioctl(int fd, unsigned long request, ...) {
    static int (*real)(int, unsigned long, ...);
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (!real) real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");

    int result = real(fd, request, argument);
    int modem_request = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (result == 0 || !modem_request || errno != ENOTTY) return result;
    int* lines = argument;
    switch (request) {
        case TIOCMGET: *lines = modem_lines; break;
        case TIOCMSET: modem_lines = *lines; break;
        case TIOCMBIS: modem_lines |= *lines; break;
        case TIOCMBIC: modem_lines &= ~*lines; break;
    }
    errno = 0;
    return 0;
}
