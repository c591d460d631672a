// kavhost's standard input (or another descriptor), read in large pieces when poll says there is
// something, and cut into lines of at most MAX_LINE_BYTES.
#pragma once

#include <cstddef>
#include <string>

namespace kav::kavhost {

class LineReader {
public:
    explicit LineReader(int fd = 0) : fd_(fd) {}

    // One read of what is there; false at the end of input, or when the
    // read failed (error() then says why; the input counts as ended).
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
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    bool skipping_ = false;
    int error_ = 0;
};

}  // namespace kav::kavhost
