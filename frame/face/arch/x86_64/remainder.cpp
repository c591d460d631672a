// The remainder as the host calls it, in the x87 model's build for x86-64
// (it stands in for frame/face/remainder.cpp).
//
// The model's directed rounding step, under the host's word, rounds to
// nearest and corrects by one, without loading a control word: on processors
// where loading a word stalls the unit that is by far the faster way. Where
// loading a word whose exception masks do not change costs next to nothing,
// as on AMD's processors, the step that loads the directed word and then the
// nearest one, around the unit's own round-to-integer, is the shorter chain
// for the remainder, whose quotient waits on a division. Both give the same
// results; which one runs is chosen once, when the library is loaded, by the
// processor's vendor.
#include <cpuid.h>

#include "frame/face/num.h"
#include "numeric/remainder.h"

namespace kav {

namespace {

// Truncation by the words, toward zero directly.
struct WordStep {
    static model::ext truncate(model::ext q, model::ext) {
        std::uint16_t word;
        asm volatile("fnstcw %0" : "=m"(word));
        return model::round_integral_with_words(q, Rounding::TowardZero, word);
    }
};

Status mod_near(ArgBlock* block, double* result) { return fn::mod(BlockArgs{block}, result, HostEnding{block}); }
Status mod_words(ArgBlock* block, double* result) {
    return fn::mod(BlockArgs{block}, result, HostEnding{block}, WordStep{});
}

// The vendor's name as cpuid gives it in ebx, edx, ecx: four letters each.
consteval std::uint32_t letters(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

bool loads_words_cheaply() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return false;
    const bool amd = ebx == letters("Auth") && edx == letters("enti") && ecx == letters("cAMD");
    const bool hygon = ebx == letters("Hygo") && edx == letters("nGen") && ecx == letters("uine");
    return amd || hygon;
}

}  // namespace

}  // namespace kav

namespace {

using BlockForm = kav::Status (*)(kav::ArgBlock*, double*);

extern "C" BlockForm kav_resolve_mod() { return kav::loads_words_cheaply() ? kav::mod_words : kav::mod_near; }

}  // namespace

namespace kav {

Status num_mod(ArgBlock* block, double* result) __attribute__((ifunc("kav_resolve_mod")));

}  // namespace kav
