/* Loaded into the packer with LD_PRELOAD: closing a file that holds data and
 * whose path contains the text of SFX_FAIL_CLOSE reports EIO, as a quota or
 * a network file system does for a write it had deferred. The file is really
 * closed first. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int IsTarget(int fd)
{
    const char* pattern = getenv("SFX_FAIL_CLOSE");
    char link[64], path[4096];
    struct stat st;
    if (!pattern || !*pattern || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return 0;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return strstr(path, pattern) != NULL;
}

int close(int fd)
{
    static int (*real_close)(int);
    if (!real_close) real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const int target = IsTarget(fd);
    const int result = real_close(fd);
    if (target && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}
