// The remainder's directed step taken by loading control words
// (round_integral_with_words), for processors where loading a word whose
// exception masks do not change costs next to nothing.
//
// The model's own step (numeric/remainder.h's ModelStep), under a word that
// rounds to nearest, rounds with frndint and corrects by one without loading
// a control word: where loading a word stalls the unit, that is by far the
// faster way. Where it does not (AMD's processors), the step that loads the
// directed word and then the nearest one, around the unit's own
// round-to-integer, is the shorter chain for the remainder, whose quotient
// waits on a division. Both give the same results under every word
// (extended.h). Truncation is taken toward zero directly.
#pragma once

#include <cstdint>

#include "numeric/model.h"

namespace kav::inline KAV_MODEL_NAMESPACE::fn {

struct WordStep {
    static model::ext truncate(model::ext q, model::ext) {
        std::uint16_t word;
        read_x87_control_word(word);
        return model::round_integral_with_words(q, model::Rounding::TowardZero, word);
    }
};

}  // namespace kav::inline KAV_MODEL_NAMESPACE::fn
