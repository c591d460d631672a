// libFuzzer target kav_columns_fuzz: the C library's column forms against its
// functions of one value. The bytes choose a function and form, the column's
// length, the byte offsets of the operands, results and statuses (arrays
// need no alignment), whether the result is written over an operand, the
// caller's floating-point state (x87 control word and flags, MXCSR) and the
// values. Every result and status must equal, bit for bit, what the function
// of one value gives under the usual state; the state must be left exactly
// as it was, and no exception raised whatever is unmasked (a trap ends the
// run). A difference aborts with a report, so that libFuzzer keeps the input.
//
// Layout: byte 0 the function, 1 the form and where the result goes, 2-3 the
// length, 4-5 the offsets, 6-7 the x87 control word, 8 the x87 flags, 9-10
// the MXCSR, 11 how the values are made; then the values, 8 bytes each,
// used in turn for the first operand and the second (repeated to the
// column's length; with bit 0 of byte 11, every other value is drawn from
// the differential runs' generators instead, seeded with the bytes).
#include <kavwumod/kavwumod.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/api/api_functions.h"
#include "tests/api/fp_state.h"
#include "tests/differential/generators.h"

namespace {

using kav::test::API_FUNCTIONS;
using kav::test::ApiFunctions;
using kav::test::FpState;

constexpr std::size_t HEADER = 12;
constexpr std::size_t MAX_LENGTH = 300;  // past the short-column limit and a few vector blocks

// An array whose first item lies `offset` bytes past a 32-byte boundary,
// with guard bytes either side that must stay untouched.
class Placed {
public:
    Placed(std::size_t bytes, std::size_t offset)
        : store_(bytes + 64 + offset, GUARD), start_(first_boundary() + offset), bytes_(bytes) {}
    unsigned char* at() { return store_.data() + start_; }
    void put(std::size_t i, std::uint64_t bits) { std::memcpy(at() + 8 * i, &bits, 8); }
    std::uint64_t bits(std::size_t i) const {
        std::uint64_t b;
        std::memcpy(&b, store_.data() + start_ + 8 * i, 8);
        return b;
    }
    std::int32_t status(std::size_t i) const {
        std::int32_t s;
        std::memcpy(&s, store_.data() + start_ + 4 * i, 4);
        return s;
    }
    bool guards_kept() const {
        for (std::size_t i = 0; i < store_.size(); ++i)
            if ((i < start_ || i >= start_ + bytes_) && store_[i] != GUARD) return false;
        return true;
    }

private:
    static constexpr unsigned char GUARD = 0xA5;
    std::size_t first_boundary() const {
        auto base = reinterpret_cast<std::uintptr_t>(store_.data());
        return static_cast<std::size_t>((32 - base % 32) % 32);
    }
    std::vector<unsigned char> store_;
    std::size_t start_;
    std::size_t bytes_;
};

std::uint64_t word_at(const std::uint8_t* data, std::size_t size, std::size_t at) {
    std::uint64_t w = 0;
    for (std::size_t k = 0; k < 8 && at + k < size; ++k) w |= std::uint64_t{data[at + k]} << (8 * k);
    return w;
}

[[noreturn]] void fail(const char* what, const ApiFunctions& fn, int form, std::size_t n, std::size_t i,
                       std::uint64_t x, std::uint64_t y, std::uint64_t got, std::uint64_t want,
                       const FpState& state) {
    std::fprintf(stderr,
                 "\nkav_columns_fuzz: %s\n  %s, form %d, n %zu, value %zu: x %016llX y %016llX\n"
                 "  got %016llX, want %016llX\n  caller's state: %s\n",
                 what, fn.name, form, n, i, static_cast<unsigned long long>(x), static_cast<unsigned long long>(y),
                 static_cast<unsigned long long>(got), static_cast<unsigned long long>(want),
                 state.describe().c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < HEADER) return 0;
    const std::size_t f = data[0] % std::size(API_FUNCTIONS);
    const ApiFunctions& fn = API_FUNCTIONS[f];
    const bool pairs = fn.two != nullptr;
    // Form: 0 an array for each operand, 1 one second operand for all.
    const int form = pairs && fn.pairs_one_y != nullptr ? data[1] & 1 : 0;
    // Where the result goes: 0 its own array, 1 over x, 2 over y.
    int over = (data[1] >> 1) % 3;
    if (over == 2 && (!pairs || form == 1)) over = 0;
    const bool with_status = (data[1] & 0x08) == 0;
    const bool with_options = (data[1] & 0x10) == 0;
    const std::size_t n = (data[2] | std::size_t{data[3]} << 8) % (MAX_LENGTH + 1);
    const std::size_t x_offset = data[4] & 7, y_offset = data[4] >> 3 & 7, r_offset = data[5] & 7,
                      s_offset = data[5] >> 3 & 3;

    // The caller's state: any rounding and precision (the reserved precision
    // taken as 64-bit), any exceptions unmasked, flags set only where masked
    // (an unmasked pending x87 flag would trap at the caller's next
    // instruction); any MXCSR with its reserved bits clear.
    std::uint16_t control = static_cast<std::uint16_t>((data[6] | data[7] << 8) & 0x0F3F) | 0x0040;
    if ((control & 0x0300) == 0x0100) control |= 0x0300;
    FpState caller;
    caller.control = control;
    caller.flags = static_cast<std::uint16_t>(data[8] & control & 0x3F);
    caller.mxcsr = static_cast<std::uint32_t>(data[9] | data[10] << 8) & 0xFFFF;
    // Bit 6 of the MXCSR (denormals-are-zero) exists on every processor this
    // runs on; the rest above bit 15 are reserved.
    const bool generated = data[11] & 1;

    // The operands, and what the functions of one value give for them.
    const std::uint8_t* values = data + HEADER;
    const std::size_t words = (size - HEADER) / 8;
    std::uint64_t seed = 0;
    for (std::size_t k = 0; k < size; ++k) seed = seed * 131 + data[k];
    auto value = [&](std::size_t k, bool second) -> std::uint64_t {
        if (generated && k % 2 == 1) {
            const kav::Call in = kav::diff::generate(seed, k, kav::LIBRARY_FUNCTIONS[f].slot);
            return second ? in.y : in.x;
        }
        if (words == 0) return 0;
        return word_at(values, words * 8, 8 * ((2 * k + (second ? 1 : 0)) % words));
    };
    std::vector<std::uint64_t> xs(n), ys(n), want(n);
    std::vector<std::int32_t> want_status(n);
    const std::uint64_t y_all = value(0, true);
    const std::uint64_t missing = with_options ? word_at(data, size, size >= 20 ? size - 8 : 0) : KAV_QUIET_NAN_BITS;
    std::size_t want_failed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = value(i, false);
        ys[i] = form == 1 ? y_all : value(i, true);
        double r = 0;
        const double xi = __builtin_bit_cast(double, xs[i]), yi = __builtin_bit_cast(double, ys[i]);
        want_status[i] = pairs ? fn.two(xi, yi, &r) : fn.one(xi, &r);
        want[i] = want_status[i] == KAV_OK ? __builtin_bit_cast(std::uint64_t, r) : missing;
        want_failed += want_status[i] != KAV_OK;
    }

    Placed x(8 * n, x_offset), y(8 * n, y_offset), result(8 * n, r_offset), status(4 * n, s_offset);
    for (std::size_t i = 0; i < n; ++i) {
        x.put(i, xs[i]);
        y.put(i, ys[i]);
    }
    Placed& out = over == 1 ? x : over == 2 ? y : result;
    kav_options options{};
    options.missing_bits = missing;
    const kav_options* o = with_options ? &options : nullptr;
    auto* xp = reinterpret_cast<const double*>(x.at());
    auto* yp = reinterpret_cast<const double*>(y.at());
    auto* rp = reinterpret_cast<double*>(out.at());
    auto* sp = with_status ? reinterpret_cast<std::int32_t*>(status.at()) : nullptr;

    const FpState installed = caller.install();
    std::size_t failed;
    if (!pairs)
        failed = fn.column(n, xp, rp, sp, o);
    else if (form == 1)
        failed = fn.pairs_one_y(n, xp, __builtin_bit_cast(double, y_all), rp, sp, o);
    else
        failed = fn.pairs(n, xp, yp, rp, sp, o);
    const FpState after = FpState::current();
    FpState::restore_usual();

    if (!(after == installed)) {
        std::fprintf(stderr, "\nkav_columns_fuzz: %s (n %zu) changed the caller's state\n  before: %s\n  after:  %s\n",
                     fn.name, n, installed.describe().c_str(), after.describe().c_str());
        std::abort();
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (out.bits(i) != want[i]) fail("a result differs", fn, form, n, i, xs[i], ys[i], out.bits(i), want[i], installed);
        if (with_status && status.status(i) != want_status[i])
            fail("a status differs", fn, form, n, i, xs[i], ys[i], static_cast<std::uint32_t>(status.status(i)),
                 static_cast<std::uint32_t>(want_status[i]), installed);
    }
    if (failed != want_failed) fail("the count of failures differs", fn, form, n, 0, 0, 0, failed, want_failed, installed);
    if (!x.guards_kept() || !y.guards_kept() || !result.guards_kept() || !status.guards_kept())
        fail("a byte outside the arrays changed", fn, form, n, 0, 0, 0, 0, 0, installed);
    if (over != 2) {
        for (std::size_t i = 0; i < n; ++i)
            if (y.bits(i) != ys[i]) fail("an operand changed", fn, form, n, i, xs[i], ys[i], y.bits(i), ys[i], installed);
    }
    if (over != 1) {
        for (std::size_t i = 0; i < n; ++i)
            if (x.bits(i) != xs[i]) fail("an operand changed", fn, form, n, i, xs[i], ys[i], x.bits(i), xs[i], installed);
    }
    return 0;
}
