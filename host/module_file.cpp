/*
 * Opens a module's file with flags that keep the open from blocking, then judges the descriptor
 * rather than the path, so type and size belong to the very file that is read. Both public
 * functions go through open_checked, which closes the descriptor itself when it refuses and hands
 * it over when it succeeds. Checking closes it at once; reading first takes in the size fstat
 * reported.
 */
#include "host/module_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kav::host {

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Opens without waiting (a FIFO with no writer would block) and checks the
// opened file. Returns the descriptor, or -1 with a message.
int open_checked(const std::string& path, std::size_t limit, struct stat& info, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &info) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = path + " is " + kind_of(info.st_mode) + ", not a regular file";
    } else if (static_cast<std::uint64_t>(info.st_size) > limit) {
        error = path + " is " + std::to_string(info.st_size) + " bytes, more than the " + std::to_string(limit) +
                " bytes a module file may have";
    } else {
        return fd;
    }
    // All three refusals after a successful open end here, with the message already built, so
    // close cannot disturb the errno it quotes.
    close(fd);
    return -1;
}

}  // namespace

bool check_module_file(const std::string& path, std::size_t limit, std::string& error) {
    struct stat info;
    int fd = open_checked(path, limit, info, error);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool read_module_file(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                      std::string& error) {
    struct stat info;
    int fd = open_checked(path, limit, info, error);
    if (fd < 0) return false;
    // open_checked held the size to the limit, which bounds this allocation. Bytes added to the
    // file after fstat are not read.
    bytes.assign(static_cast<std::size_t>(info.st_size), 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before its recorded size. It sets no errno, hence the separate
        // text.
        if (n <= 0) {
            error = "cannot read " + path + ": " + (n < 0 ? std::strerror(errno) : "the file shrank while being read");
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return true;
}

}  // namespace kav::host
