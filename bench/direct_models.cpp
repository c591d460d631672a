// One arithmetic model's functions of one value, for direct_bench.cpp: built
// once per model (the model's folder on the include path), each named with
// KAV_BENCH_MODEL_PREFIX.
#include <cstdint>

#include "numeric/integer.h"
#include "numeric/remainder.h"
#include "numeric/round_unit.h"
#include "numeric/value.h"

namespace {

// Error policy passed to each function below. All three outcomes store the same NaN and return 1,
// so a caller can't tell them apart by status or result.
struct Fail {
    kav::Status missing(double* r) const { return fail(r); }
    kav::Status invalid(double* r) const { return fail(r); }
    kav::Status rejected(double* r) const { return fail(r); }
    static kav::Status fail(double* r) {
        // The bit pattern of a positive quiet NaN: exponent all ones, top fraction bit set.
        kav::store_bits(r, 0x7FF8'0000'0000'0000);
        return 1;
    }
};

// Operand source for the calls that take a count; y holds a value even when n is 1.
struct Pair {
    std::uint64_t x, y;
    std::int32_t n;
    kav::BitsOperand first() const { return {x}; }
    kav::BitsOperand second() const { return {y}; }
    std::int32_t count() const { return n; }
};

// Reinterprets rather than converts, so 1.0 gives 0x3FF0000000000000 and -0.0 keeps its sign bit.
std::uint64_t bits(double d) { return __builtin_bit_cast(std::uint64_t, d); }

}  // namespace

#define KAV_NAME2(prefix, name) prefix##_##name
// This extra level is needed because ## pastes its operands unexpanded. With the prefix defined as
// soft, KAV_NAME(ceil) gives soft_ceil; pasting directly would give KAV_BENCH_MODEL_PREFIX_ceil in
// every build.
#define KAV_NAME1(prefix, name) KAV_NAME2(prefix, name)
#define KAV_NAME(name) KAV_NAME1(KAV_BENCH_MODEL_PREFIX, name)

std::int32_t KAV_NAME(ceil)(double x, double* r) { return kav::fn::ceil(kav::BitsOperand{bits(x)}, r, Fail{}); }
std::int32_t KAV_NAME(floor)(double x, double* r) { return kav::fn::floor(kav::BitsOperand{bits(x)}, r, Fail{}); }
std::int32_t KAV_NAME(snap)(double x, double* r) { return kav::fn::snap(kav::BitsOperand{bits(x)}, r, Fail{}); }
std::int32_t KAV_NAME(int)(double x, double* r) { return kav::fn::int_part(kav::BitsOperand{bits(x)}, r, Fail{}); }
std::int32_t KAV_NAME(mod)(double x, double y, double* r) { return kav::fn::mod(Pair{bits(x), bits(y), 2}, r, Fail{}); }
std::int32_t KAV_NAME(round)(double x, double u, double* r) { return kav::fn::round(Pair{bits(x), bits(u), 2}, r, Fail{}); }
// The one-operand form: count 1, with 0 just filling y.
std::int32_t KAV_NAME(round1)(double x, double* r) { return kav::fn::round(Pair{bits(x), 0, 1}, r, Fail{}); }
std::int32_t KAV_NAME(sqrt)(double x, double* r) { return kav::fn::sqrt(kav::BitsOperand{bits(x)}, r, Fail{}); }
std::int32_t KAV_NAME(recip)(double x, double* r) { return kav::fn::recip(kav::BitsOperand{bits(x)}, r, Fail{}); }
