// Every column form on arrays at odd byte offsets: operands, results and
// statuses need no alignment (kavwumod.h), results written over an operand
// included. Each value must come out as the function of one value gives it.
// Built into the sanitized tree too, where a load or store of a misaligned
// double or status is reported.
#include <kavwumod/kavwumod.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/api/api_functions.h"
#include "tests/differential/generators.h"
#include "tests/support/column_row.h"

namespace {

using kav::test::API_FUNCTIONS;
using kav::test::ApiFunctions;

constexpr std::uint64_t MISSING = 0x7FF8'0000'0000'ABCDull;  // the missing value the options ask for

// An array of n 8-byte or 4-byte items starting `offset` bytes past an
// aligned address.
class Misplaced {
public:
    Misplaced(std::size_t bytes, std::size_t offset) : store_(bytes + 16 + offset), offset_(offset) {
        // Where the array starts is 16-aligned plus offset.
        auto base = reinterpret_cast<std::uintptr_t>(store_.data());
        start_ = static_cast<std::size_t>((16 - base % 16) % 16) + offset_;
    }
    unsigned char* bytes() { return store_.data() + start_; }
    double* doubles() { return reinterpret_cast<double*>(bytes()); }
    std::int32_t* statuses() { return reinterpret_cast<std::int32_t*>(bytes()); }
    void put(std::size_t i, std::uint64_t bits) { std::memcpy(bytes() + 8 * i, &bits, 8); }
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

private:
    std::vector<unsigned char> store_;
    std::size_t offset_;
    std::size_t start_ = 0;
};

// Byte offsets of the operand, the second operand, the result and the
// statuses past 16-byte alignment.
struct Placement {
    std::size_t x, y, result, status;
};
constexpr Placement PLACEMENTS[] = {{1, 2, 3, 5}, {3, 7, 1, 2}, {7, 5, 7, 1}, {4, 4, 4, 6}, {0, 1, 0, 3}, {5, 0, 2, 0}};

// Where the result goes: its own array, or over the first or second operand.
enum class Over { None, X, Y };

unsigned slot_of(std::size_t f) { return kav::LIBRARY_FUNCTIONS[f].slot; }

// One column of n values through one form of function f, compared with the
// function of one value.
void check_column(std::size_t f, std::size_t n, const Placement& at, Over over, bool one_y, std::uint64_t seed) {
    const ApiFunctions& fn = API_FUNCTIONS[f];
    const bool pairs = fn.two != nullptr;
    if (over == Over::Y && (!pairs || one_y)) return;
    Misplaced x(8 * n, at.x), y(8 * n, at.y), result(8 * n, at.result), status(4 * n, at.status);
    std::vector<std::uint64_t> xs(n), ys(n);
    const kav::Call shared = kav::diff::generate(seed, n, slot_of(f));
    for (std::size_t i = 0; i < n; ++i) {
        const kav::Call in = kav::diff::generate(seed, i, slot_of(f));
        xs[i] = in.x;
        ys[i] = one_y ? shared.y : in.y;
        x.put(i, xs[i]);
        y.put(i, ys[i]);
        result.put(i, 0x5A5A5A5A5A5A5A5Aull);
    }
    std::memset(status.bytes(), 0x77, 4 * n);
    double* out = over == Over::X ? x.doubles() : over == Over::Y ? y.doubles() : result.doubles();
    const Misplaced& written = over == Over::X ? x : over == Over::Y ? y : result;
    kav_options options{};
    options.missing_bits = MISSING;
    size_t failed;
    if (!pairs)
        failed = fn.column(n, x.doubles(), out, status.statuses(), &options);
    else if (one_y)
        failed = fn.pairs_one_y(n, x.doubles(), __builtin_bit_cast(double, shared.y), out, status.statuses(), &options);
    else
        failed = fn.pairs(n, x.doubles(), y.doubles(), out, status.statuses(), &options);

    size_t expected_failed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double r = 0;
        const double xi = __builtin_bit_cast(double, xs[i]), yi = __builtin_bit_cast(double, ys[i]);
        const std::int32_t s = pairs ? fn.two(xi, yi, &r) : fn.one(xi, &r);
        const std::uint64_t want = s == KAV_OK ? __builtin_bit_cast(std::uint64_t, r) : MISSING;
        expected_failed += s != KAV_OK;
        ASSERT_EQ(written.bits(i), want) << fn.name << (one_y ? "_ns" : "_n") << " n=" << n << " value " << i
                                         << " x=" << std::hex << xs[i] << " y=" << ys[i] << " offsets " << std::dec
                                         << at.x << "/" << at.y << "/" << at.result << "/" << at.status;
        ASSERT_EQ(status.status(i), s) << fn.name << " n=" << n << " value " << i;
    }
    EXPECT_EQ(failed, expected_failed) << fn.name << " n=" << n;
}

// Short columns go value by value, long ones take the processor's lanes and
// a tail; every form, every placement, the result in its own array and over
// each operand.
// The columns run the row that KAV_FORMS forces, if any (the tests of a
// forced row test that row, and no other).
TEST(UnalignedColumns, RunTheForcedRow) {
    const std::string fault = kav::test::forced_row_fault("api_unaligned_test");
    EXPECT_TRUE(fault.empty()) << fault;
}

TEST(UnalignedColumns, EveryFormAtOddOffsets) {
    std::uint64_t seed = 20261215;
    for (std::size_t f = 0; f < std::size(API_FUNCTIONS); ++f) {
        for (std::size_t n : {7, 203}) {
            for (const Placement& at : PLACEMENTS) {
                for (Over over : {Over::None, Over::X, Over::Y}) {
                    for (bool one_y : {false, true}) {
                        if (one_y && API_FUNCTIONS[f].pairs_one_y == nullptr) continue;
                        check_column(f, n, at, over, one_y, ++seed);
                        if (testing::Test::HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

}  // namespace
