// The arithmetic models a build of the module may have, and what each lets
// a call leave of the x87 control word.
#pragma once

#include <cstdint>
#include <cstring>

#include "numeric/arch/x87/control_words.h"

namespace kav::test {

enum class Model { X87, Soft };

inline const char* model_name(Model m) { return m == Model::Soft ? "soft" : "x87"; }

// "x87" or "soft"; false for anything else.
inline bool parse_model(const char* text, Model& m) {
    if (std::strcmp(text, "x87") == 0) {
        m = Model::X87;
    } else if (std::strcmp(text, "soft") == 0) {
        m = Model::Soft;
    } else {
        return false;
    }
    return true;
}

// The control word a call leaves when it found `before`: the x87 model
// returns from a directed rounding step with rounding to nearest and 64-bit
// precision in force, the exception masks as they were; the soft model
// leaves every word as it found it. Under CW_DEFAULT both leave CW_DEFAULT.
inline std::uint16_t control_word_after(Model m, bool rounding_step, std::uint16_t before) {
    if (m == Model::Soft || !rounding_step) return before;
    return static_cast<std::uint16_t>((before & ~(CW_PRECISION_CONTROL | CW_ROUNDING_CONTROL)) | CW_PRECISION_64 |
                                      CW_RC_NEAREST);
}

}  // namespace kav::test
