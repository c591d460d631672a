// A descriptor read in large pieces and cut into lines of at most a given
// length: kavhost's standard input, and a driver's requests.
#pragma once

#include <cstddef>
#include <string>

namespace kav::host {

class LineReader {
public:
    LineReader(int fd, std::size_t max_line) : fd_(fd), max_line_(max_line) {}

    // One read (it waits when the descriptor blocks and nothing is there);
    // false at the end of input, or when the read failed (error() then says
    // why; the input counts as ended).
    bool fill();
    int error() const { return error_; }

    // The next whole line (at the end of input also a last one without its
    // newline); `too_long` marks one over the limit, whose text is dropped.
    bool next(std::string& line, bool& too_long);

    // The end of input has been read; exhausted: and every line taken.
    bool at_end() const { return eof_; }
    bool exhausted() const { return eof_ && pos_ == buffer_.size(); }
    // Reads the rest of the input without keeping it; the number of lines
    // in it and in what was read and not taken.
    std::size_t count_rest();
    // True when a read would not wait.
    bool ready() const;

private:
    int fd_;
    std::size_t max_line_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    bool skipping_ = false;
    int error_ = 0;
};

}  // namespace kav::host
