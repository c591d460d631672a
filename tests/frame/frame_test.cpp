// The binding to the host, checked through the loaded module on either
// vehicle: image information and descriptor, the table builder and its
// allocator, rebinding with mcn_main, the entry notification, the host
// services entered by stored-length truncation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "frame/function_table.h"
#include "frame/host_layout.h"
#include "host/test_host.h"
#include "numeric/status.h"
#include "tests/support/test_module.h"

namespace kav::test {

namespace {

using host::Operands;
using host::TestHost;

constexpr std::uint64_t OTHER_MISSING = 0xFFF7'0000'00C0'FFEE;  // a second host's missing value
// Kept as an integer so that the bits stay as written: the exponent is all ones, the top fraction
// bit is clear and the low bit is set, and loading it as a double on the x87 could set the quiet
// bit.
constexpr std::uint64_t SIGNALLING_NAN = 0x7FF0'0000'0000'0001;

// The bits of a double written as a literal.
constexpr std::uint64_t D(double value) { return __builtin_bit_cast(std::uint64_t, value); }

// Taking the field as an array reference gives its full size N, so the padding is checked as well
// as the text. With "8.00" in a 6-byte field, bytes 0 to 3 must match and bytes 4 and 5 must be
// NUL. A text of exactly N characters passes without a terminator.
template <std::size_t N>
void expect_text(const char (&field)[N], const char* text) {
    std::size_t length = std::strlen(text);
    // Keeps the comparison below from reading past the field. A failure here returns from this
    // helper only; the calling test goes on.
    ASSERT_LE(length, N);
    EXPECT_EQ(std::memcmp(field, text, length), 0) << text;
    for (std::size_t i = length; i < N; ++i) EXPECT_EQ(field[i], 0) << text << ": byte " << i << " not NUL";
}

// For a PE image the address must lie in the half-open range from the load base to base plus size.
// For the native library only null is refused, so the same expectation proves less there.
bool inside_image(const void* address) {
    const host::LoadedModule& m = module_under_test();
    if (!m.is_pe) return address != nullptr;
    auto a = reinterpret_cast<std::uintptr_t>(address);
    return a >= m.image_base && a < m.image_base + m.image_size;
}

// Operands are passed as bit patterns, so a y left out is +0.0. Members not set here keep the
// defaults of Operands.
Operands call_of(unsigned slot, std::uint64_t x, std::uint64_t y = 0) {
    Operands op;
    op.slot = slot;
    op.x = x;
    op.y = y;
    return op;
}

}  // namespace

TEST(ImageInformation, FieldsAndPadding) {
    TestHost host(module_under_test());
    const ImageInfo* info = host.bind();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(inside_image(info));
    expect_text(info->tag, "KAV_Image_Information=");
    EXPECT_EQ(info->magic, 0xB0BDEBEDu);
    EXPECT_EQ(info->major_version, 8u);
    expect_text(info->version, "8.00");
    expect_text(info->release, "8.01.01M0P050800");
    expect_text(info->build_date, "Oct  9 2000");
    expect_text(info->revision, "001");
    ASSERT_NE(info->notice, nullptr);
    EXPECT_EQ(info->notice[0], ' ');
    // Together with the check before it, this demands some text after the leading space.
    EXPECT_GT(std::strlen(info->notice), 1u);
    for (const char* p = info->notice; *p; ++p) EXPECT_TRUE(*p >= 0x20 && *p < 0x7F) << "notice is not ASCII text";
    EXPECT_TRUE(inside_image(info->notice));
}

// Compares raw bytes, so that a shifted or resized field is caught even when reading it through
// the ImageInfo declaration would still give the right value.
TEST(ImageInformation, BytesOnThe32BitHost) {
    if (sizeof(void*) != 4) GTEST_SKIP() << "the byte layout is that of the 32-bit host";
    TestHost host(module_under_test());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(host.bind());
    static const std::uint8_t expected[84] = {
        'K', 'A', 'V', '_', 'I', 'm', 'a', 'g', 'e', '_', 'I', 'n', 'f', 'o', 'r', 'm', 'a', 't', 'i', 'o', 'n', '=',
        0, 0,                    // tag
        0xED, 0xEB, 0xBD, 0xB0,  // magic
        8, 0, 0, 0,              // major version
        '8', '.', '0', '0', 0, 0,  // version
        '8', '.', '0', '1', '.', '0', '1', 'M', '0', 'P', '0', '5', '0', '8', '0', '0', 0, 0, 0, 0,  // release
        'O', 'c', 't', ' ', ' ', '9', ' ', '2', '0', '0', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(bytes[i], expected[i]) << "image information byte " << i;
    // The table above covers bytes 0 to 83 and this covers 92 to 95, the revision with its NUL;
    // the eight bytes between are not compared here.
    EXPECT_EQ(std::memcmp(bytes + 92, "001\0", 4), 0);
}

TEST(ImageInformation, DescriptorLeadsToTheBuilder) {
    TestHost host(module_under_test());
    const ImageInfo* info = host.bind();
    const DescriptorList* list = info->descriptors;
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(inside_image(list));
    const ModuleDescriptor* d = list->entries[0];
    ASSERT_NE(d, nullptr);
    // The list ends with a null entry, so it holds exactly one descriptor.
    EXPECT_EQ(list->entries[1], nullptr);
    EXPECT_TRUE(inside_image(d));
    EXPECT_EQ(d->host_half_low, 0);
    EXPECT_EQ(d->host_half_high, 0xFFFF);
    EXPECT_EQ(d->host_word_1, 0x400u);
    EXPECT_EQ(d->host_word_2, 0x400u);
    expect_text(d->name, "kavwumod");
    EXPECT_TRUE(inside_image(reinterpret_cast<const void*>(d->builder)));
    EXPECT_EQ(d->host_word_3, 1u);
    EXPECT_EQ(d->host_word_4, 9683u);
    EXPECT_EQ(d->host_word_5, 5492053u);
    EXPECT_EQ(d->host_word_6, 15u);
    if (sizeof(void*) == 4) {
        // The first twelve bytes in little-endian order: the halves 0 and 0xFFFF, then 0x400
        // twice, each as 00 04 00 00. This pins the offsets 0, 2, 4 and 8, which the member checks
        // above cannot do.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(d);
        const std::uint8_t head[12] = {0, 0, 0xFF, 0xFF, 0, 4, 0, 0, 0, 4, 0, 0};
        EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    }
}

TEST(Builder, AsksTheAllocatorAndFillsSlots1To11) {
    TestHost host(module_under_test());
    host.bind();
    // Taken after bind and before the build, so that the later comparison shows only what building
    // the table changed.
    std::vector<std::uint8_t> before = host.snapshot();
    FunctionTable* table = host.build_table();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(host.allocations().size(), 1u);
    const host::AllocatorCall& call = host.allocations()[0];
    EXPECT_EQ(call.self, host.allocator_address()) << "the allocator receives its own address";
    // Twelve pointers, slot 0 included although the builder does not fill it: 48 bytes on a 32-bit
    // host, 96 on a 64-bit one.
    EXPECT_EQ(call.size, 12 * sizeof(void*));
    EXPECT_EQ(call.kind, 6u);
    EXPECT_EQ(call.block, reinterpret_cast<std::uintptr_t>(table));

    // Slots 1 to 11 and nothing else: slot 0 keeps what the allocator left.
    std::vector<std::size_t> allowed;
    // Offsets in the arena that may differ from the snapshot. Starting at sizeof(void*) leaves
    // slot 0 out, so a write to it is reported as a change.
    std::size_t base = host.arena_offset(table);
    for (std::size_t i = sizeof(void*); i < sizeof(FunctionTable); ++i) allowed.push_back(base + i);
    EXPECT_EQ(host.changed_since(before, allowed), "");
    for (unsigned slot = 1; slot < FUNCTION_TABLE_SLOTS; ++slot) {
        EXPECT_TRUE(inside_image(reinterpret_cast<const void*>(table->slots[slot]))) << "slot " << slot;
        // Compares each slot with the ones before it, so no two slots may share a function.
        for (unsigned other = 1; other < slot; ++other) EXPECT_NE(table->slots[slot], table->slots[other]);
    }
}

// The builder must not hand out a cached table: two calls give two blocks and two allocator calls,
// with the same functions in slots 1 to 11.
TEST(Builder, EachCallBuildsANewTable) {
    TestHost host(module_under_test());
    host.bind();
    FunctionTable* first = host.build_table();
    FunctionTable* second = host.build_table();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(host.allocations().size(), 2u);
    for (unsigned slot = 1; slot < FUNCTION_TABLE_SLOTS; ++slot) EXPECT_EQ(first->slots[slot], second->slots[slot]);
    EXPECT_NE(std::memcmp(&first->slots[0], &second->slots[0], sizeof(void*)), 0)
        << "slot 0 holds each block's own bytes";
}

TEST(Builder, ReturnsNullWhenTheAllocatorHasNothing) {
    TestHost host(module_under_test());
    host.bind();
    host.set_allocator_fails(true);
    std::vector<std::uint8_t> before = host.snapshot();
    EXPECT_EQ(host.build_table(), nullptr);
    // One request and no retry after the refusal.
    EXPECT_EQ(host.allocations().size(), 1u);
    // With no offsets allowed, any changed byte in the snapshot fails the test.
    EXPECT_EQ(host.changed_since(before, {}), "");
    host.set_allocator_fails(false);
    EXPECT_NE(host.build_table(), nullptr) << "the host may try again";
}

// The module works with one context at a time, that of the latest bind, whichever table a call
// goes through. Two hosts with different missing values, allocators and in-service bytes show
// which context each call used.
TEST(Binding, ASecondMcnMainSwitchesEveryLaterUse) {
    TestHost first(module_under_test());
    TestHost second(module_under_test(), OTHER_MISSING);
    std::string error;
    ASSERT_TRUE(first.start(error)) << error;
    const ImageInfo* info = second.bind(0x1234);
    EXPECT_EQ(info, first.image_info()) << "the same image information on every call";

    // A table built under the first context now fails with the second's missing value.
    host::Outcome out = first.call(call_of(SLOT_SQRT, D(-1.0)), first.table());
    // The status would be the same under either host; the missing value in the result tells whose
    // context was in force.
    EXPECT_EQ(out.status, RC_INVALID_ARGUMENT);
    EXPECT_EQ(out.result, OTHER_MISSING);

    // The builder asks the second host's allocator.
    FunctionTable* table = first.build_table();
    // The single entry is the table that start() built; the build just made must not add a second
    // one here.
    EXPECT_EQ(first.allocations().size(), 1u);
    ASSERT_EQ(second.allocations().size(), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table), second.allocations()[0].block);

    // Host services go to the second host: its in-service byte is set.
    out = first.call(call_of(SLOT_TRUNC_LEN, D(1.5), D(8.0)), first.table());
    EXPECT_EQ(out.status, RC_OK);
    EXPECT_EQ(out.in_service, 0) << "the first host's in-service byte";
    EXPECT_EQ(*second.in_service_byte(), 1);
    *second.in_service_byte() = 0;

    // And back.
    first.bind();
    // The reciprocal of zero fails and so returns the missing value. The first host was created
    // without one of its own, hence the default.
    out = first.call(call_of(SLOT_RECIP, 0), first.table());
    EXPECT_EQ(out.result, host::DEFAULT_MISSING);
}

// The missing value must travel as plain bits. A signalling NaN passed through an x87 load and
// store could come back with its quiet bit set, 0x7FF8'0000'0000'0001, and a value of 0 must not
// be taken for "none given".
TEST(Binding, MissingValuesArriveBitForBit) {
    for (std::uint64_t missing : {0x7FF0'0000'0000'0001ull, 0xFFFF'FFFF'FFFF'FFFFull, 0x7FF8'0000'0000'0000ull,
                                  0x0123'4567'89AB'CDEFull, 0ull}) {
        TestHost host(module_under_test(), missing);
        std::string error;
        ASSERT_TRUE(host.start(error)) << error;
        for (unsigned slot = 1; slot < FUNCTION_TABLE_SLOTS; ++slot) {
            // The operand equals the host's missing value only in the first round, yet each round
            // expects RC_MISSING_OPERAND: the NaN operand itself counts as missing, whatever value
            // the host chose. The 1.0 gives y an ordinary value.
            Operands op = call_of(slot, SIGNALLING_NAN, D(1.0));
            host::Outcome out = host.call(op);
            EXPECT_EQ(out.status, RC_MISSING_OPERAND) << "slot " << slot;
            EXPECT_EQ(out.result, missing) << "slot " << slot;
            // Arithmetic on a signalling NaN raises the invalid-operation flag, which the test
            // host reports as a fault; the operand has to be recognised without that.
            EXPECT_EQ(out.fault(), "") << "slot " << slot;
        }
    }
}

TEST(EntryNotification, SucceedsForEveryReason) {
    const host::LoadedModule& m = module_under_test();
    if (!m.is_pe) GTEST_SKIP() << "the native library has no entry notification";
    // In the Windows numbering these are process attach, thread attach, thread detach and process
    // detach, with the process detach last as in a real process.
    for (std::uint32_t reason : {1u, 2u, 3u, 0u}) EXPECT_EQ(host::notify_module(m, reason), 1) << "reason " << reason;
}

TEST(LoadedImage, ExportsAndRelocation) {
    const host::LoadedModule& m = module_under_test();
    if (!m.is_pe) GTEST_SKIP() << "PE images only";
    EXPECT_EQ(m.export_count, 1u);
    EXPECT_EQ(m.export_ordinal, 1u);
    // At its preferred base an image works even with its relocations left unapplied, so the other
    // tests would say nothing about them.
    EXPECT_NE(m.image_base, m.preferred_base) << "the image must be loaded away from its preferred base";
}

// Stored-length truncation enters services 281 and 318 with the caller's
// arguments, through the vector, in that order.
TEST(HostServices, PackThenUnpackWithTheCallersArguments) {
    TestHost host(module_under_test());
    std::string error;
    ASSERT_TRUE(host.start(error)) << error;
    Operands op = call_of(SLOT_TRUNC_LEN, D(-2.5e-300), D(5.75));
    host::Outcome out = host.call(op);
    ASSERT_EQ(out.status, RC_OK);
    // Stops the test before the two references below index a shorter list.
    ASSERT_EQ(out.services.size(), 2u);
    const host::ServiceEvent& pack = out.services[0];
    const host::ServiceEvent& unpack = out.services[1];
    EXPECT_EQ(pack.slot, SVC_PACK_NUMERIC);
    EXPECT_EQ(unpack.slot, SVC_UNPACK_NUMERIC);
    EXPECT_EQ(pack.number, SVC_PACK_NUMERIC);
    EXPECT_EQ(unpack.number, SVC_UNPACK_NUMERIC);
    EXPECT_EQ(pack.zero_word, 0u);
    EXPECT_EQ(unpack.zero_word, 0u);
    if (sizeof(void*) == 4) {
        EXPECT_EQ(pack.vector, host.vector_address()) << "EDX holds the service vector";
        EXPECT_EQ(unpack.vector, host.vector_address());
    }
    EXPECT_EQ(pack.x, D(-2.5e-300));
    // The length 5.75 is cut to 5, where rounding to nearest would give 6.
    EXPECT_EQ(pack.n, 5);
    EXPECT_EQ(unpack.n, 5);
    EXPECT_EQ(pack.buffer, unpack.buffer) << "one work buffer";
    std::uint64_t length_bits = D(5.75);
    EXPECT_EQ(std::memcmp(pack.buffer_at_entry, &length_bits, 8), 0) << "the buffer holds L when packing starts";
    EXPECT_NE(std::memcmp(unpack.buffer_at_entry, &length_bits, 8), 0) << "the packed form replaced it";
    EXPECT_EQ(pack.in_service_at_entry, 1);
    EXPECT_EQ(unpack.in_service_at_entry, 1);
    // A length of 5 keeps the five most significant bytes of x, sign and exponent among them, and
    // clears the low three: ten F digits, then six zeros in the mask.
    EXPECT_EQ(out.result, D(-2.5e-300) & 0xFFFF'FFFF'FF00'0000ull);
    EXPECT_EQ(out.fault(), "");
}

TEST(HostServices, InServiceByteIsSetAtEveryServiceCall) {
    TestHost host(module_under_test());
    std::string error;
    ASSERT_TRUE(host.start(error)) << error;
    Operands op = call_of(SLOT_TRUNC_LEN, D(1.0), D(3.0));
    // Without this, a module that set the byte once per call would pass, since the byte would
    // still be 1 at the second service.
    op.clear_in_service = true;  // the host clears the byte after each service
    host::Outcome out = host.call(op);
    ASSERT_EQ(out.services.size(), 2u);
    EXPECT_EQ(out.services[0].in_service_at_entry, 1);
    EXPECT_EQ(out.services[1].in_service_at_entry, 1) << "set again for the second service";

    op.clear_in_service = false;
    op.in_service = 1;  // already set: stored again, stays 1
    out = host.call(op);
    EXPECT_EQ(out.in_service, 1);
    EXPECT_EQ(out.services[0].in_service_at_entry, 1);
    EXPECT_EQ(out.fault(), "");
}

}  // namespace kav::test
