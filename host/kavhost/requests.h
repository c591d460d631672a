// kavhost's input: a call written as words ("round 2.675 0.01"), read into
// a call of the module, or the reason it is not one.
#pragma once

#include <string>
#include <vector>

#include "catalog/functions.h"
#include "host/call.h"

namespace kav::kavhost {

struct Options;

// The functions' names from the frame's list, each after a blank: " abs ceil ...".
#define KAV_NAME_AFTER_BLANK(slot, constant, name, form, fewest, most) " " #name
#define KAV_FUNCTION_NAMES KAV_FUNCTIONS(KAV_NAME_AFTER_BLANK)

// Longest input line read.
inline constexpr std::size_t MAX_LINE_BYTES = 4096;

// A call read from words.
struct Request {
    const kav::FunctionInfo* function = nullptr;
    host::Call call;
    std::string text;  // as written: "round(2.675, 0.01)"
};

// Splits a line into words at blanks and tabs (a CR before the end counts as
// a blank). Empty on success, else the control character found.
std::string split_words(std::string line, std::vector<std::string>& words);

// Reads a call from words (a function's name and its arguments). Empty on
// success, else the message.
std::string read_request(const std::vector<std::string>& words, const Options& options, Request& request);

}  // namespace kav::kavhost
