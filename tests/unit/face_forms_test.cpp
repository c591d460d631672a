// The native library's faces on x86-64 in the x87 model, each row of
// processors forced (frame/face/arch/x86_64/variants.cpp): every function of
// every row gives the model's own path's result, status, flags byte and
// control word, on operands aimed at the forms' decision points, under the
// host's x87 word and MXCSR and under others, where a form must leave the
// call to the model's path. A row forced on a processor that lacks some of
// its features runs with those it has, as the library would (CTest runs this
// test under qemu-x86_64 as other processors too).
// KAV_FACE_TEST_CALLS sets the number of calls per function and environment
// (default 20,000).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/face/arch/x86_64/variants.h"
#include "frame/function_table.h"
#include "frame/host_layout.h"
#include "tests/differential/generators.h"

namespace {

using namespace kav;

const std::uint64_t CALLS = [] {
    const char* text = std::getenv("KAV_FACE_TEST_CALLS");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 20'000;
}();
constexpr std::uint64_t SEED = 20261215;

struct Environment {
    const char* name;
    std::uint16_t cw;
    std::uint32_t csr;
};
// The host's own; truncation; 53-bit precision with every exception masked;
// the host's word with an MXCSR that rounds toward zero and flushes
// subnormals to zero both ways.
constexpr Environment ENVIRONMENTS[] = {
    {"host", CW_DEFAULT, MXCSR_DEFAULT},
    {"truncating word", 0x1F72, MXCSR_DEFAULT},
    {"53-bit word", 0x027F, MXCSR_DEFAULT},
    {"other MXCSR", CW_DEFAULT, MXCSR_DEFAULT | 0x6000 | 0x8000 | 0x0040},
};

struct Outcome {
    std::uint64_t result;
    Status status;
    std::uint8_t flags;
    std::uint16_t cw_after;
    std::uint32_t csr_fields_after;
    bool operator==(const Outcome&) const = default;
};

// An argument block of the host's layout around x and y.
struct Block {
    alignas(16) unsigned char bytes[Layout::block_second_arg + 16] = {};
    double x, y;
    Block(const Call& in) {
        std::memcpy(&x, &in.x, 8);
        std::memcpy(&y, &in.y, 8);
        const double* px = &x;
        const double* py = &y;
        std::memcpy(bytes + Layout::block_arg_count, &in.arg_count, 4);
        std::memcpy(bytes + Layout::block_first_arg, &px, sizeof px);
        std::memcpy(bytes + Layout::block_second_arg, &py, sizeof py);
        bytes[Layout::block_flags] = in.flags;
    }
    ArgBlock* get() { return reinterpret_cast<ArgBlock*>(bytes); }
};

// One call of a slot's code under an environment; the test's own state is
// put back afterwards.
Outcome call(CodeAddress code, unsigned slot, const Call& in, const Environment& e) {
    Block block(in);
    double result = 0;
    const std::uint16_t own_cw = x87_control_word();
    const std::uint32_t own_csr = mxcsr();
    Status status;
    asm volatile("fnclex\n\tfldcw %0" : : "m"(e.cw));
    load_mxcsr(e.csr);
    if (is_block_slot(slot)) {
        status = reinterpret_cast<Status (*)(ArgBlock*, double*)>(code)(block.get(), &result);
    } else {
        status = reinterpret_cast<Status (*)(ValueArg, double*)>(code)(block.x, &result);
    }
    const std::uint16_t cw_after = x87_control_word();
    const std::uint32_t csr_after = mxcsr();
    asm volatile("fnclex\n\tfldcw %0" : : "m"(own_cw));
    load_mxcsr(own_csr);
    std::uint64_t bits;
    std::memcpy(&bits, &result, 8);
    return {bits, status, block.bytes[Layout::block_flags], cw_after, csr_after & MXCSR_FIELDS};
}

// Operands for a slot: half from the differential runs' general generator,
// half aimed at the direct forms' decision points.
Call operand(unsigned slot, std::uint64_t i, diff::Rng& rng) {
    Call in = diff::generate(SEED, i, slot);
    if (i % 2 == 0) return in;
    switch (slot) {
    case SLOT_CEIL: case SLOT_FLOOR: case SLOT_SNAP: case SLOT_INT:
        in.x = diff::integer_decision_operand(rng);
        break;
    case SLOT_ROUND: diff::round_decision_operands(rng, in); break;
    case SLOT_MOD: diff::mod_decision_operands(rng, in); break;
    default: break;
    }
    return in;
}

std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(v));
    return text;
}

TEST(FaceForms, EveryRowGivesTheModelsPathUnderEveryWord) {
    CodeAddress model[FUNCTION_TABLE_SLOTS] = {};
    face::fill_slots_for(model, 0);
    const Features processor = processor_features();
    // Each row as forcing it gives it: with the features of the row that
    // this processor has (a set of features once).
    Features done[std::size(PROCESSOR_ROWS)];
    std::size_t rows_run = 0;
    for (const ProcessorRow& row : PROCESSOR_ROWS) {
        const Features features = processor & row.features;
        if (std::find(done, done + rows_run, features) != done + rows_run) continue;
        done[rows_run++] = features;
        if (features != row.features) std::printf("row %s: only features %X on this processor\n", row.name, features);
        CodeAddress forced[FUNCTION_TABLE_SLOTS] = {};
        face::fill_slots_for(forced, features);
        for (const FunctionInfo& f : FUNCTIONS) {
            if (forced[f.slot] == model[f.slot]) continue;  // the same code: nothing to compare
            const face::FaceVariant& form = face::face_variant(static_cast<Slot>(f.slot), features);
            for (const Environment& e : ENVIRONMENTS) {
                diff::Rng rng(SEED + f.slot);
                std::uint64_t mismatches = 0;
                for (std::uint64_t i = 0; i < CALLS; ++i) {
                    const Call in = operand(f.slot, i, rng);
                    const Outcome want = call(model[f.slot], f.slot, in, e);
                    const Outcome got = call(forced[f.slot], f.slot, in, e);
                    if (!(got == want) && ++mismatches <= 5) {
                        ADD_FAILURE() << "row " << row.name << ", " << f.name << " by form " << form.name << ", "
                                      << e.name << ": x " << hex(in.x) << " y " << hex(in.y) << " count "
                                      << in.arg_count << std::hex << ": got " << hex(got.result) << " status " << got.status
                                      << " flags " << +got.flags << " cw " << got.cw_after << ", model "
                                      << hex(want.result) << " status " << want.status << " flags " << +want.flags
                                      << " cw " << want.cw_after;
                    }
                }
                EXPECT_EQ(mismatches, 0u) << row.name << " " << f.name << " " << e.name;
            }
        }
    }
    EXPECT_GT(rows_run, 0u);
}

// The row the table takes for each function, by the features it is given:
// the preferred form whose needs are there, the model's with none.
TEST(FaceForms, ChoiceFollowsTheFeatures) {
    EXPECT_STREQ(face::face_variant(SLOT_CEIL, FEATURE_SSE41).name, "sse41");
    EXPECT_STREQ(face::face_variant(SLOT_CEIL, 0).name, "model");
    EXPECT_STREQ(face::face_variant(SLOT_ROUND, FEATURE_SSE41).name, "model");
    EXPECT_STREQ(face::face_variant(SLOT_ROUND, FEATURE_SSE41 | FEATURE_AVX2_FMA).name, "hundredth");
    EXPECT_STREQ(face::face_variant(SLOT_MOD, FEATURE_CHEAP_X87_WORDS).name, "words");
    EXPECT_STREQ(face::face_variant(SLOT_MOD, FEATURE_SSE41 | FEATURE_AVX2_FMA).name, "model");
    EXPECT_STREQ(face::face_variant(SLOT_SQRT, ~Features{0}).name, "model");
    // A forced row never adds a feature the processor lacks, and a name no
    // row has forces nothing.
    EXPECT_EQ(features_in_force(FEATURE_SSE41, "avx2"), FEATURE_SSE41);
    EXPECT_EQ(features_in_force(FEATURE_SSE41 | FEATURE_AVX2_FMA, "sse41"), FEATURE_SSE41);
    EXPECT_EQ(features_in_force(FEATURE_SSE41 | FEATURE_CHEAP_X87_WORDS, "baseline"), 0u);
    EXPECT_EQ(features_in_force(FEATURE_SSE41, "no such row"), FEATURE_SSE41);
    EXPECT_EQ(features_in_force(FEATURE_SSE41, nullptr), FEATURE_SSE41);
}

// Every row names a file that holds its form's exactness argument.
TEST(FaceForms, EveryExactnessArgumentIsAFile) {
    for (const FunctionInfo& f : FUNCTIONS) {
        for (Features features : {Features{0}, ~Features{0}, FEATURE_SSE41, FEATURE_CHEAP_X87_WORDS}) {
            const std::string path = std::string(KAV_SOURCE_DIR "/") + face::face_variant(static_cast<Slot>(f.slot), features).exactness;
            FILE* file = std::fopen(path.c_str(), "r");
            EXPECT_NE(file, nullptr) << path;
            if (file != nullptr) std::fclose(file);
        }
    }
}

}  // namespace
