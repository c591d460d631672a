// One model's functions for the tests of the direct forms (direct_models.h).
// Built once per model; KAV_DIRECT_TEST_CALL names the function.
#include "tests/unit/direct_models.h"

#include "numeric/integer.h"
#include "numeric/remainder.h"
#include "numeric/round_unit.h"
#include "numeric/value.h"
#include "numeric/direct/unit_constants.h"

namespace kav::direct_test {

namespace {

// The ending handed to the numeric functions: each kind of failure stores the same quiet NaN, so
// only the status, 1 to 3, tells them apart. Both models share these values, which lets their
// outcomes be compared directly.
struct Fail {
    Status missing(double* r) const { return fail(r, 1); }
    Status invalid(double* r) const { return fail(r, 2); }
    Status rejected(double* r) const { return fail(r, 3); }
    static Status fail(double* r, Status s) {
        store_bits(r, 0x7FF8'0000'0000'0000);
        return s;
    }
};

// Carries raw bits and the count in the shape that fn::mod and fn::round read their operands.
struct Pair {
    std::uint64_t x, y;
    std::int32_t n;
    BitsOperand first() const { return {x}; }
    BitsOperand second() const { return {y}; }
    std::int32_t count() const { return n; }
};

}  // namespace

// Functions of one operand ignore y and count, and Mod passes 2 whatever the count; only Round
// hands the caller's count on. Fail and Pair stay in the unnamed namespace because this source is
// compiled once per model into one program.
Outcome KAV_DIRECT_TEST_CALL(Function f, std::uint64_t x, std::uint64_t y, int count) {
    double r = 0;
    Status s = 0;
    switch (f) {
    case Function::Ceil: s = fn::ceil(BitsOperand{x}, &r, Fail{}); break;
    case Function::Floor: s = fn::floor(BitsOperand{x}, &r, Fail{}); break;
    case Function::Snap: s = fn::snap(BitsOperand{x}, &r, Fail{}); break;
    case Function::Int: s = fn::int_part(BitsOperand{x}, &r, Fail{}); break;
    case Function::Mod: s = fn::mod(Pair{x, y, 2}, &r, Fail{}); break;
    case Function::Round: s = fn::round(Pair{x, y, count}, &r, Fail{}); break;
    case Function::Sqrt: s = fn::sqrt(BitsOperand{x}, &r, Fail{}); break;
    case Function::Recip: s = fn::recip(BitsOperand{x}, &r, Fail{}); break;
    }
    return {load_bits(&r), s};
}

#if defined(KAV_DIRECT_TEST_SOFT)
// These names don't vary with the model, so defining them in both builds would clash at link time.
direct::UnitConstants soft_unit_constants(std::uint64_t unit_bits) { return direct_unit::unit_constants(unit_bits); }
// Passing false leaves the table out, so a test can hold its entries against computed ones.
direct::UnitConstants soft_unit_constants_computed(std::uint64_t unit_bits) { return direct_unit::unit_constants(unit_bits, false); }
bool soft_model_multiple(std::uint64_t n, std::uint64_t unit_bits, bool negative, std::uint64_t& out) {
    return direct_unit::model_multiple(n, unit_bits, negative, out);
}
#endif

}  // namespace kav::direct_test
