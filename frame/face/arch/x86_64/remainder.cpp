// The remainder as the host calls it, in the x87 model's build for x86-64:
// the model's own (numeric/remainder.h) with the directed rounding step that
// loads words.
//
// The model's step, under the host's word, rounds to nearest and corrects by
// one, without loading a control word (num_mod): on processors where loading
// a word stalls the unit that is by far the faster way. Where loading a word
// whose exception masks do not change costs next to nothing, as on AMD's
// processors, the step that loads the directed word and then the nearest
// one, around the unit's own round-to-integer, is the shorter chain for the
// remainder, whose quotient waits on a division. Both give the same results
// under every word (numeric/arch/x87/extended.h); the table of forms
// (forms.cpp) takes this one where the processor loads words cheaply.
#include "frame/face/arch/x86_64/forms.h"
#include "numeric/remainder.h"

namespace kav::face {

namespace {

// Truncation by the words, toward zero directly.
struct WordStep {
    static model::ext truncate(model::ext q, model::ext) {
        std::uint16_t word;
        read_x87_control_word(word);
        return model::round_integral_with_words(q, Rounding::TowardZero, word);
    }
};

}  // namespace

Status mod_words(ArgBlock* block, double* result) {
    return fn::mod(BlockArgs{block}, result, HostEnding{block}, WordStep{});
}

}  // namespace kav::face
