// Reference model of the eleven numeric functions on GNU MPFR.
//
// The arithmetic model: every value in flight is an "extended" value, a binary
// floating-point number with a 64-bit significand and an exponent range wide
// enough that nothing overflows or underflows. Each addition, subtraction,
// multiplication, division and square root is one MPFR operation at 64-bit
// precision, rounded to nearest with ties to even. A store to a double rounds
// the extended value once more, to the nearest double (ties to even), with
// subnormal results rounded at their reduced precision. The directed rounding
// step is an exact floor or ceiling whose zero result keeps the operand's sign.
// Comparisons are exact.
#include "reference.h"

#include <mpfr.h>

#include <bit>
#include <cstdint>
#include <utility>

#include "catalog/functions.h"

namespace kav::ref {
namespace {

constexpr int kExtendedBits = 64;
constexpr int kDoubleBits = 53;

constexpr uint64_t kSignBit = 0x8000000000000000ULL;

// Constants of the integer functions.
constexpr uint64_t kFuzzC = 0x3D719799812DFD69ULL;    // 1.000000000001E-12
constexpr uint64_t kSnapTol = 0x3D819799812DFD69ULL;  // twice kFuzzC
constexpr uint64_t kTwo53 = 0x4340000000000000ULL;    // 2^53

// Constants of rounding to a unit.
constexpr uint64_t kRoundPassFactor = 0x3CA0000000000002ULL;  // 2^-53 * (1 + 2^-51)
constexpr uint64_t kSmallestUnit = 0x0010000000000000ULL;     // 2^-1022
constexpr uint64_t kTwo49 = 0x4300000000000000ULL;            // 2^49
constexpr uint64_t kRoundFuzz = 0x3D719799812DEA11ULL;        // nearest 1E-12
constexpr uint64_t kRoundFuzzCap = 0x3EB0C6F7A0B5ED8DULL;     // nearest 1E-6
constexpr uint64_t kUnitHundredth = 0x3F847AE147AE147BULL;    // nearest 0.01
constexpr uint64_t kRoundSnapFactor = 0x3CE0000000000002ULL;  // 2^-49 * (1 + 2^-51)

constexpr uint64_t kHalf = 0x3FE0000000000000ULL;
constexpr uint64_t kOne = 0x3FF0000000000000ULL;
constexpr uint64_t kHundred = 0x4059000000000000ULL;
constexpr uint64_t kTenThousand = 0x40C3880000000000ULL;
constexpr uint64_t kEight = 0x4020000000000000ULL;
constexpr uint64_t kPlusZero = 0;
constexpr uint64_t kMinusOne = 0xBFF0000000000000ULL;

// Largest |x| whose reciprocal exceeds the double range: 2^-1024.
constexpr uint64_t kRecipOverflowBound = 0x0004000000000000ULL;

// Widens MPFR's exponent range to its extremes for the lifetime of the object
// and restores the previous range afterwards.
class WideExponentRange {
public:
    WideExponentRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
        mpfr_set_emin(mpfr_get_emin_min());
        mpfr_set_emax(mpfr_get_emax_max());
    }
    ~WideExponentRange() {
        mpfr_set_emin(emin_);
        mpfr_set_emax(emax_);
    }
    WideExponentRange(const WideExponentRange&) = delete;
    WideExponentRange& operator=(const WideExponentRange&) = delete;

private:
    mpfr_exp_t emin_;
    mpfr_exp_t emax_;
};

// One extended value.
class Ext {
public:
    Ext() {
        mpfr_init2(v_, kExtendedBits);
        mpfr_set_zero(v_, 1);
    }
    Ext(const Ext& other) {
        mpfr_init2(v_, kExtendedBits);
        mpfr_set(v_, other.v_, MPFR_RNDN);
    }
    Ext& operator=(const Ext& other) {
        if (this != &other) mpfr_set(v_, other.v_, MPFR_RNDN);
        return *this;
    }
    ~Ext() { mpfr_clear(v_); }

    // A double loads exactly; a subnormal becomes a normal extended value.
    static Ext from_bits(uint64_t bits) {
        Ext e;
        mpfr_set_d(e.v_, std::bit_cast<double>(bits), MPFR_RNDN);
        return e;
    }

    mpfr_ptr get() { return v_; }
    mpfr_srcptr get() const { return v_; }

private:
    mpfr_t v_;
};

Ext c(uint64_t bits) { return Ext::from_bits(bits); }

// Closeness to a rounding boundary (see reference.h), kept while a call
// that asked for it is evaluated.
double* closeness_of_call = nullptr;

// Precision at which an operation's exact result is taken: exact for sums
// and products of extended values a few hundred binades apart, and close
// enough otherwise that the error is far below any closeness that matters.
constexpr int kWideBits = 640;

// How far exact lies from the nearest midpoint around rounded (a value of
// `bits` significant bits, or of the smallest subnormal's unit if that is
// larger), in units of the last place: 0.5 when rounded is exact.
double distance_from_midpoint(mpfr_srcptr exact, mpfr_srcptr rounded, int bits) {
    if (mpfr_equal_p(exact, rounded) || !mpfr_number_p(rounded)) return 0.5;
    // Only a store rounds a nonzero value to zero (the last place is then
    // the smallest subnormal's).
    if (mpfr_zero_p(rounded) && bits != kDoubleBits) return 0.5;
    mpfr_t difference;
    mpfr_init2(difference, 2 * kWideBits);
    mpfr_sub(difference, exact, rounded, MPFR_RNDN);
    // MPFR's significands lie in [0.5, 1): the last place of a b-bit value
    // is 2^(exponent - b); below a power of two the next value down is
    // half as far.
    mpfr_exp_t unit = -1074;
    if (!mpfr_zero_p(rounded)) {
        unit = mpfr_get_exp(rounded) - bits;
        const bool power_of_two = mpfr_cmp_ui_2exp(rounded, 1, mpfr_get_exp(rounded) - 1) == 0 ||
                                  mpfr_cmp_si_2exp(rounded, -1, mpfr_get_exp(rounded) - 1) == 0;
        if (power_of_two && mpfr_sgn(difference) * mpfr_sgn(rounded) < 0) unit -= 1;
        if (bits == kDoubleBits && unit < -1074) unit = -1074;
    }
    mpfr_abs(difference, difference, MPFR_RNDN);
    mpfr_div_2si(difference, difference, unit, MPFR_RNDN);
    const double units = mpfr_get_d(difference, MPFR_RNDN);
    mpfr_clear(difference);
    return 0.5 - units;
}

// One extended operation: the result rounded to 64 bits, and its
// closeness when a call asks for it.
template <class Operation>
Ext extended(Operation operation) {
    Ext r;
    operation(r.get(), MPFR_RNDN);
    if (closeness_of_call != nullptr) {
        mpfr_t exact;
        mpfr_init2(exact, kWideBits);
        operation(exact, MPFR_RNDN);
        const double d = distance_from_midpoint(exact, r.get(), kExtendedBits);
        if (d < *closeness_of_call) *closeness_of_call = d;
        mpfr_clear(exact);
    }
    return r;
}

Ext add(const Ext& a, const Ext& b) {
    return extended([&](mpfr_ptr r, mpfr_rnd_t m) { mpfr_add(r, a.get(), b.get(), m); });
}
Ext sub(const Ext& a, const Ext& b) {
    return extended([&](mpfr_ptr r, mpfr_rnd_t m) { mpfr_sub(r, a.get(), b.get(), m); });
}
Ext mul(const Ext& a, const Ext& b) {
    return extended([&](mpfr_ptr r, mpfr_rnd_t m) { mpfr_mul(r, a.get(), b.get(), m); });
}
Ext div(const Ext& a, const Ext& b) {
    return extended([&](mpfr_ptr r, mpfr_rnd_t m) { mpfr_div(r, a.get(), b.get(), m); });
}
Ext square_root(const Ext& a) {
    return extended([&](mpfr_ptr r, mpfr_rnd_t m) { mpfr_sqrt(r, a.get(), m); });
}
Ext negate(const Ext& a) {
    Ext r;
    mpfr_neg(r.get(), a.get(), MPFR_RNDN);
    return r;
}
Ext magnitude(const Ext& a) {
    Ext r;
    mpfr_abs(r.get(), a.get(), MPFR_RNDN);
    return r;
}

int compare(const Ext& a, const Ext& b) { return mpfr_cmp(a.get(), b.get()); }
bool operator<(const Ext& a, const Ext& b) { return compare(a, b) < 0; }
bool operator>(const Ext& a, const Ext& b) { return compare(a, b) > 0; }
bool operator<=(const Ext& a, const Ext& b) { return compare(a, b) <= 0; }
bool operator>=(const Ext& a, const Ext& b) { return compare(a, b) >= 0; }
bool operator==(const Ext& a, const Ext& b) { return compare(a, b) == 0; }

Ext minimum(const Ext& a, const Ext& b) { return a <= b ? a : b; }

enum class Direction { Down, Up };

// The directed rounding step: the greatest integer not above v (Down) or the
// least integer not below v (Up). The integer needs no more bits than v, so
// it is exact; a zero result carries the sign of v (-0.4 rounded up is -0.0).
Ext round_integral(const Ext& v, Direction direction) {
    Ext r;
    if (direction == Direction::Down) {
        mpfr_floor(r.get(), v.get());
    } else {
        mpfr_ceil(r.get(), v.get());
    }
    if (mpfr_zero_p(r.get())) mpfr_setsign(r.get(), r.get(), mpfr_signbit(v.get()), MPFR_RNDN);
    return r;
}

// The fraction q - trunc(q) of an extended value, exact.
Ext fraction(const Ext& q) {
    Ext r;
    mpfr_frac(r.get(), q.get(), MPFR_RNDN);
    return r;
}

// Rounds an extended value to the nearest double, ties to even, subnormals
// at their own precision, and returns its bits. Values whose rounding leaves
// the double range give infinity. The first rounding to 53 bits happens in
// the wide range; the ternary value it returns lets the subnormal rounding
// avoid a second, wrong rounding.
uint64_t store(const Ext& v) {
    mpfr_t d;
    mpfr_init2(d, kDoubleBits);
    int inexact = mpfr_set(d, v.get(), MPFR_RNDN);
    const mpfr_exp_t emin = mpfr_get_emin();
    const mpfr_exp_t emax = mpfr_get_emax();
    // MPFR's significands lie in [0.5, 1): the double range is 2^-1074 (the
    // smallest subnormal, 0.5 * 2^-1073) up to just below 2^1024.
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    inexact = mpfr_check_range(d, inexact, MPFR_RNDN);
    mpfr_subnormalize(d, inexact, MPFR_RNDN);
    const double result = mpfr_get_d(d, MPFR_RNDN);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    if (closeness_of_call != nullptr) {
        const double distance = distance_from_midpoint(v.get(), d, kDoubleBits);
        if (distance < *closeness_of_call) *closeness_of_call = distance;
    }
    mpfr_clear(d);
    return std::bit_cast<uint64_t>(result);
}

// "As a double": the value stored to a double and reloaded.
Ext as_double(const Ext& v) { return Ext::from_bits(store(v)); }

bool is_missing(uint64_t bits) { return ((bits >> 52) & 0x7FF) == 0x7FF; }

bool is_infinite(uint64_t bits) { return (bits & ~kSignBit) == 0x7FF0000000000000ULL; }

// Start of every call: nothing read yet, no step taken, the flags as on entry.
Outcome begin(const Call& call) {
    return Outcome{0, kStatusOk, call.flags, false, false, 0};
}

Outcome fail(Outcome out, uint32_t status, uint64_t missing_value) {
    out.result = missing_value;
    out.status = status;
    return out;
}

Outcome succeed(Outcome out, uint64_t result) {
    out.result = result;
    out.status = kStatusOk;
    return out;
}

// Absolute value: the sign bit cleared, no arithmetic; -0.0 gives +0.0.
Outcome num_abs(const Call& call, uint64_t missing_value) {
    Outcome out = begin(call);
    if (is_missing(call.x)) return fail(out, kStatusMissingOperand, missing_value);
    return succeed(out, call.x & ~kSignBit);
}

// Sign: 1.0 above zero, -1.0 below, +0.0 for both zeros; subnormals are nonzero.
Outcome num_sign(const Call& call, uint64_t missing_value) {
    Outcome out = begin(call);
    if (is_missing(call.x)) return fail(out, kStatusMissingOperand, missing_value);
    const Ext x = c(call.x);
    const Ext zero = c(kPlusZero);
    if (x > zero) return succeed(out, kOne);
    if (x >= zero) return succeed(out, kPlusZero);
    return succeed(out, kMinusOne);
}

// Square root: the extended square root stored as a double (two roundings).
// Negative values, negative subnormals included, are invalid; -0.0 passes and
// gives -0.0.
Outcome num_sqrt(const Call& call, uint64_t missing_value) {
    Outcome out = begin(call);
    if (is_missing(call.x)) return fail(out, kStatusMissingOperand, missing_value);
    const Ext x = c(call.x);
    if (x < c(kPlusZero)) return fail(out, kStatusInvalidArgument, missing_value);
    return succeed(out, store(square_root(x)));
}

// Reciprocal: the extended quotient 1/x stored as a double (two roundings).
// Both zeros are invalid, and so is every nonzero |x| <= 2^-1024, whose
// reciprocal lies beyond the largest double.
Outcome num_recip(const Call& call, uint64_t missing_value) {
    Outcome out = begin(call);
    if (is_missing(call.x)) return fail(out, kStatusMissingOperand, missing_value);
    const Ext x = c(call.x);
    if (x == c(kPlusZero)) return fail(out, kStatusInvalidArgument, missing_value);
    if ((call.x & ~kSignBit) <= kRecipOverflowBound) {
        return fail(out, kStatusInvalidArgument, missing_value);
    }
    return succeed(out, store(div(c(kOne), x)));
}

// Ceiling with tolerance: ceil(x - FUZZ_C), the difference extended.
// Zeros and small negatives give -0.0; x = FUZZ_C gives +0.0.
Outcome num_ceil(const Call& call, uint64_t missing_value) {
    Outcome out = begin(call);
    if (is_missing(call.x)) return fail(out, kStatusMissingOperand, missing_value);
    const Ext t = sub(c(call.x), c(kFuzzC));
    out.rounding_step = true;
    return succeed(out, store(round_integral(t, Direction::Up)));
}

// Floor with tolerance: floor(x + FUZZ_C), the sum extended. Never -0.0.
Outcome num_floor(const Call& call, uint64_t missing_value) {
    Outcome out = begin(call);
    if (is_missing(call.x)) return fail(out, kStatusMissingOperand, missing_value);
    const Ext t = add(c(call.x), c(kFuzzC));
    out.rounding_step = true;
    return succeed(out, store(round_integral(t, Direction::Down)));
}

// Snap to integer: f = floor(x + FUZZ_C); the result is f when the extended
// distance (x + FUZZ_C) - f is at most SNAP_TOL, otherwise x bit for bit.
Outcome num_snap(const Call& call, uint64_t missing_value) {
    Outcome out = begin(call);
    if (is_missing(call.x)) return fail(out, kStatusMissingOperand, missing_value);
    const Ext t = add(c(call.x), c(kFuzzC));
    const Ext f = round_integral(t, Direction::Down);
    out.rounding_step = true;
    const Ext d = sub(t, f);
    if (d > c(kSnapTol)) return succeed(out, call.x);
    return succeed(out, store(f));
}

// Integer part with tolerance: x itself when |x| > 2^53 (no rounding step);
// floor(x + FUZZ_C) for x > 0; ceil(x - FUZZ_C) for x <= 0, so both zeros
// give -0.0.
Outcome num_int(const Call& call, uint64_t missing_value) {
    Outcome out = begin(call);
    if (is_missing(call.x)) return fail(out, kStatusMissingOperand, missing_value);
    const Ext x = c(call.x);
    if (magnitude(x) > c(kTwo53)) return succeed(out, call.x);
    out.rounding_step = true;
    const Ext r = x > c(kPlusZero) ? round_integral(add(x, c(kFuzzC)), Direction::Down)
                                   : round_integral(sub(x, c(kFuzzC)), Direction::Up);
    return succeed(out, store(r));
}

// Remainder of truncated division: x - y * trunc(x / y), each operation
// extended, the quotient truncated toward zero by the directed rounding step.
// Both operands are read before either is tested; a zero divisor is invalid
// without a mark in the flags. A zero result is +0.0.
Outcome num_mod(const Call& call, uint64_t missing_value) {
    Outcome out = begin(call);
    out.y_read = true;
    if (is_missing(call.x)) return fail(out, kStatusMissingOperand, missing_value);
    if (is_missing(call.y)) return fail(out, kStatusMissingOperand, missing_value);
    const Ext x = c(call.x);
    const Ext y = c(call.y);
    if (y == c(kPlusZero)) return fail(out, kStatusInvalidArgument, missing_value);
    const Ext q = div(x, y);
    const Ext t = q > c(kPlusZero) ? round_integral(q, Direction::Down) : round_integral(q, Direction::Up);
    out.rounding_step = true;
    const Ext p = mul(y, t);
    const Ext r = sub(x, p);
    return succeed(out, store(r));
}

// Rounding to a unit, halves away from zero. The magnitude is divided by the
// unit (one-argument form: the unit is 1); x comes back unchanged when the
// unit is too small for it or the count reaches 2^53. Counts up to 2^49 round
// with a relative tolerance (q * 1E-12, capped at 1E-6), larger ones half up
// on their exact fraction. The multiple is rebuilt by a division for units
// that are within tolerance the reciprocal of an integer (0.01 directly by
// 100) and then snapped to an integer within tolerance; otherwise by a product,
// cleaned to four decimal places within tolerance when the unit is no integer.
// Rejections: a unit below 2^-1022, and a multiple that does not fit a double
// (both set bit 0 of the flags).
Outcome num_round(const Call& call, uint64_t missing_value) {
    Outcome out = begin(call);
    if (is_missing(call.x)) return fail(out, kStatusMissingOperand, missing_value);

    const Ext x = c(call.x);
    const Ext zero = c(kPlusZero);
    // Zeros of both signs count as not negative, and a keeps their sign.
    const bool negative = x < zero;
    const Ext a = negative ? negate(x) : x;

    const auto reject = [&](Outcome o) {
        o.flags = static_cast<uint8_t>(o.flags | 1u);
        return fail(o, kStatusInvalidArgument, missing_value);
    };

    // The unit, and the count of units before rounding.
    uint64_t unit_bits = kOne;
    Ext q;
    if (call.arg_count == 1) {
        q = a;
    } else {
        out.y_read = true;
        unit_bits = call.y;
        if (is_missing(unit_bits)) return fail(out, kStatusMissingOperand, missing_value);
        if (c(unit_bits) < c(kSmallestUnit)) return reject(out);
        // Unit too small to matter at this magnitude.
        if (mul(a, c(kRoundPassFactor)) > c(unit_bits)) return succeed(out, call.x);
        q = div(a, c(unit_bits));
    }
    const Ext u = c(unit_bits);
    const Ext half = c(kHalf);

    // Rounding the count.
    Ext n;
    if (q <= c(kTwo49)) {
        const Ext f = minimum(mul(q, c(kRoundFuzz)), c(kRoundFuzzCap));
        const Ext e = add(f, half);
        n = round_integral(add(q, e), Direction::Down);
        out.rounding_step = true;
    } else if (q >= c(kTwo53)) {
        return succeed(out, call.x);
    } else {
        const Ext r = fraction(q);
        n = sub(q, r);
        if (r >= half) n = add(n, c(kOne));
    }

    const Ext snap_factor = c(kRoundSnapFactor);
    const auto integer_snap = [&](const Ext& v) {
        const Ext s = minimum(mul(v, snap_factor), half);
        const Ext j = round_integral(add(v, s), Direction::Down);
        const Ext jd = as_double(j);
        return add(j, s) >= v ? jd : v;
    };
    const auto decimal_cleanup = [&](const Ext& v) {
        const Ext ten_thousand = c(kTenThousand);
        const Ext w = mul(v, ten_thousand);
        const Ext h = minimum(mul(w, snap_factor), half);
        const Ext k = round_integral(add(w, h), Direction::Down);
        const Ext kd = as_double(k);
        return add(k, h) >= w ? div(kd, ten_thousand) : v;
    };

    // Multiplying back.
    Ext v;
    const Ext one = c(kOne);
    if (u == one) {
        v = n;
    } else {
        out.rounding_step = true;
        if (unit_bits == kUnitHundredth) {
            v = integer_snap(div(n, c(kHundred)));
        } else if (u > one) {
            v = mul(n, u);
            if (!(round_integral(u, Direction::Down) == u)) v = decimal_cleanup(v);
        } else {
            const Ext reciprocal = div(one, u);
            const Ext g = minimum(mul(reciprocal, snap_factor), half);
            const Ext m = round_integral(add(reciprocal, g), Direction::Down);
            const Ext md = as_double(m);
            if (add(m, g) >= reciprocal) {
                v = integer_snap(div(n, md));
            } else {
                v = decimal_cleanup(mul(n, u));
            }
        }
    }

    if (negative) v = negate(v);
    const uint64_t stored = store(v);
    if (is_infinite(stored)) return reject(out);
    return succeed(out, stored);
}

// Stored-length truncation: the length L must satisfy 3 <= L <= 8 (missing,
// |L| > 8 and trunc(L) < 3 are invalid and set bit 0 of the flags); the value
// then makes the round trip through a stored form of n = trunc(L) bytes, which
// keeps its n most significant bytes and reads the dropped ones back as zeros.
Outcome num_trunc_len(const Call& call, uint64_t missing_value) {
    Outcome out = begin(call);
    if (is_missing(call.x)) return fail(out, kStatusMissingOperand, missing_value);

    const auto reject = [&](Outcome o) {
        o.flags = static_cast<uint8_t>(o.flags | 1u);
        return fail(o, kStatusInvalidArgument, missing_value);
    };
    out.y_read = true;
    if (is_missing(call.y)) return reject(out);
    const Ext length = c(call.y);
    if (magnitude(length) > c(kEight)) return reject(out);
    const long n = mpfr_get_si(length.get(), MPFR_RNDZ);
    if (n < 3) return reject(out);

    out.service_length = static_cast<int>(n);
    const int dropped_bits = 8 * (8 - static_cast<int>(n));
    const uint64_t kept = dropped_bits == 0 ? call.x : (call.x >> dropped_bits) << dropped_bits;
    return succeed(out, kept);
}

}  // namespace

uint64_t store_as_double(bool negative, uint64_t significand, int exponent) {
    WideExponentRange range;
    Ext v;
    mpfr_set_ui_2exp(v.get(), significand, exponent, MPFR_RNDN);
    if (negative) v = negate(v);
    return store(v);
}

Outcome evaluate(const Call& call, uint64_t missing_value, double* closeness) {
    WideExponentRange range;
    if (closeness != nullptr) *closeness = 0.5;
    closeness_of_call = closeness;
    struct Forget {
        ~Forget() { closeness_of_call = nullptr; }
    } forget;
    switch (call.slot) {
#define KAV_REFERENCE_CASE(slot, constant, name, form, fewest, most) \
    case SLOT_##constant: return num_##name(call, missing_value);
        KAV_FUNCTIONS(KAV_REFERENCE_CASE)
#undef KAV_REFERENCE_CASE
    default: break;
    }
    // Not a slot of the table: nothing is computed.
    return fail(begin(call), kStatusInvalidArgument, missing_value);
}

}  // namespace kav::ref
