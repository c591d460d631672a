#include "host/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace kav::host {

bool LineReader::fill() {
    if (pos_ > 0 && pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
    }
    char chunk[65536];
    ssize_t n;
    do n = read(fd_, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n < 0 && errno != EAGAIN) error_ = errno;
        eof_ = n == 0 || error_ != 0;
        return false;
    }
    if (skipping_) {
        // The rest of an overlong line: dropped up to its end.
        const void* end = std::memchr(chunk, '\n', static_cast<std::size_t>(n));
        if (end == nullptr) return true;
        skipping_ = false;
        const std::size_t used = static_cast<const char*>(end) - chunk + 1;
        buffer_.append(chunk + used, static_cast<std::size_t>(n) - used);
        return true;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool LineReader::next(std::string& line, bool& too_long) {
    too_long = false;
    const std::size_t newline = buffer_.find('\n', pos_);
    const std::size_t available = buffer_.size() - pos_;
    if (newline == std::string::npos) {
        if (available > max_line_) {
            too_long = true;
            skipping_ = true;
            buffer_.clear();
            pos_ = 0;
            return true;
        }
        if (!eof_ || available == 0) return false;
        line.assign(buffer_, pos_, available);
        pos_ = buffer_.size();
        return true;
    }
    too_long = newline - pos_ > max_line_;
    line.assign(buffer_, pos_, too_long ? 0 : newline - pos_);
    pos_ = newline + 1;
    if (pos_ > buffer_.size() / 2 && pos_ > 65536) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    return true;
}

std::size_t LineReader::count_rest() {
    std::size_t lines = 0;
    bool partial = false;  // a last line without its newline
    auto count = [&](const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
        if (size > 0) partial = data[size - 1] != '\n';
    };
    count(buffer_.data() + pos_, buffer_.size() - pos_);
    pos_ = buffer_.size();
    char chunk[65536];
    while (!eof_) {
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        count(chunk, static_cast<std::size_t>(n));
    }
    eof_ = true;
    return lines + (partial ? 1 : 0);
}

bool LineReader::ready() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

}  // namespace kav::host
