// libFuzzer target: any bytes as one call of one slot (fuzz_input.h), made
// through the test host with the module linked in, and checked against the
// reference model like a differential call. A disagreement aborts with a
// report, so that libFuzzer keeps the input; a trapped floating-point
// exception or a read of the unreadable page ends the run the same way.
// With KAV_FUZZ_CUSTOM_MUTATOR (the fuzzer build) a mutator that knows the
// layout adds numeric mutations to libFuzzer's own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "frame/entry.h"
#include "host/test_host.h"
#include "tests/differential/check.h"
#include "tests/differential/generators.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

std::unique_ptr<kav::host::TestHost> host;
kav::test::Model model = kav::test::Model::X87;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!kav::test::parse_model(KAV_FUZZ_MODEL, model)) std::abort();
    kav::host::LoadedModule module;
    module.mcn_main = &mcn_main;
    host = std::make_unique<kav::host::TestHost>(module);
    std::string error;
    if (!host->start(error)) {
        std::fprintf(stderr, "kav_fuzz: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kav::Call in = kav::fuzz::decode(data, size);
    const kav::ref::Outcome want = kav::diff::reference(in, host->missing_value());
    const kav::host::Operands op = kav::diff::operands(in, want);

    // The call leaves its control word in force; the fuzzer's own code runs
    // under this process's word.
    std::uint16_t own_word;
    asm volatile("fnstcw %0" : "=m"(own_word));
    const kav::host::Outcome out = host->call(op);
    asm volatile("fldcw %0" : : "m"(own_word));

    const kav::diff::Got got = kav::diff::from_outcome(out);
    const std::string differs = kav::diff::compare(want, got, model);
    if (!differs.empty()) {
        std::fprintf(stderr, "\nkav_fuzz: the module disagrees with the reference\n%s%s",
                     kav::diff::describe_call(in, op.y_unreadable, want).c_str(),
                     kav::diff::describe_got(KAV_FUZZ_MODEL, got, differs).c_str());
        std::abort();
    }
    return 0;
}

#if defined(KAV_FUZZ_CUSTOM_MUTATOR)

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

// Mutations that know the input is a call: besides libFuzzer's own byte
// mutations, move an operand by a few units in the last place, make x a
// near-integer or near-half multiple of y, put in a value at which the
// functions decide something, draw fresh operands for the slot from the
// differential generators, flip a sign, or change the slot or the count.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    kav::diff::Rng rng(seed);
    if (max_size < kav::fuzz::INPUT_BYTES || rng.one_in(3)) return LLVMFuzzerMutate(data, size, max_size);
    kav::Call in = kav::fuzz::decode(data, size);
    std::uint64_t& operand = rng.coin() ? in.x : in.y;
    switch (rng.below(9)) {
    case 0: operand = kav::diff::step_ulps(operand, rng.between(-4, 4)); break;
    case 1: operand = kav::diff::step_ulps(operand, rng.between(-1000, 1000)); break;
    case 2: {
        long double y = static_cast<long double>(__builtin_bit_cast(double, in.y));
        long double t = static_cast<long double>(rng.between(-100000, 100000)) + (rng.coin() ? 0.5L : 0.0L);
        if (rng.coin()) t = static_cast<long double>(static_cast<std::int64_t>(rng.next() >> rng.below(64)));
        long double x = y * t;
        if (x == x && x <= 0x1.fffffffffffffp1023L && x >= -0x1.fffffffffffffp1023L)
            in.x = kav::diff::step_ulps(__builtin_bit_cast(std::uint64_t, static_cast<double>(x)), rng.between(-3, 3));
        break;
    }
    case 3: operand = kav::diff::special_value(rng); break;
    case 4: {
        const kav::Call fresh = kav::diff::generate(rng.next(), rng.next(), in.slot);
        in.x = fresh.x;
        in.y = fresh.y;
        in.arg_count = fresh.arg_count;
        break;
    }
    case 5: operand ^= 0x8000'0000'0000'0000; break;
    case 6: in.slot = 1 + static_cast<unsigned>(rng.below(11)); break;
    case 7: in.arg_count = static_cast<std::int32_t>(rng.between(-1, 3)); break;
    default: in.flags = static_cast<std::uint8_t>(rng.next()); break;
    }
    std::uint8_t bytes[kav::fuzz::INPUT_BYTES];
    kav::fuzz::encode(in, bytes);
    std::memcpy(data, bytes, sizeof bytes);
    return sizeof bytes;
}

#endif
