// The host-service bridge, called directly: it sets the in-service byte,
// finds routine n through the context's vector, and hands over the caller's
// arguments. On the 32-bit host it must be a continuation of the caller's
// call (arguments and return address untouched) with ECX = n, EAX = 0 and
// EDX = the vector; elsewhere n and 0 arrive as leading arguments.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/bridge.h"
#include "frame/host_layout.h"
#include "frame/module_state.h"

namespace {

using Layout = kav::NativeHostLayout;

struct Probe {
    std::uintptr_t number, zero, vector, stack, return_address;
    std::uintptr_t args[5];
};

}  // namespace

#if defined(__i386__)
// arch probe (bridge_probe_i386.S): records the registers and the top of the
// stack, returns 0x1234.
extern "C" Probe kav_bridge_probe_record;
extern "C" char kav_bridge_probe[];
#else
namespace {
Probe kav_bridge_probe_record;
std::int32_t probe_pack(std::uintptr_t n, std::uintptr_t zero, double x, void* buffer, std::int32_t count) {
    kav_bridge_probe_record = {n, zero, 0, 0, 0, {__builtin_bit_cast(std::uintptr_t, x),
                                                  reinterpret_cast<std::uintptr_t>(buffer),
                                                  static_cast<std::uintptr_t>(count), 0, 0}};
    return 0x1234;
}
std::int32_t probe_unpack(std::uintptr_t n, std::uintptr_t zero, void* buffer, std::int32_t count, double* result) {
    kav_bridge_probe_record = {n, zero, 0, 0, 0, {reinterpret_cast<std::uintptr_t>(buffer),
                                                  static_cast<std::uintptr_t>(count),
                                                  reinterpret_cast<std::uintptr_t>(result), 0, 0}};
    return 0x1234;
}
}  // namespace
#endif

namespace {

class Bridge : public testing::Test {
protected:
    void SetUp() override {
        std::memset(context, 0xC5, sizeof context);
        std::memset(vector, 0, sizeof vector);
        std::memset(in_service, 0x77, sizeof in_service);
        put(context, Layout::context_services, &services_word);
        put(context, Layout::context_in_service, &in_service[4]);
        services_word = vector;
#if defined(__i386__)
        put(vector, Layout::service_slot(281), kav_bridge_probe);
        put(vector, Layout::service_slot(318), kav_bridge_probe);
#else
        put(vector, Layout::service_slot(281), reinterpret_cast<void*>(probe_pack));
        put(vector, Layout::service_slot(318), reinterpret_cast<void*>(probe_unpack));
#endif
        in_service[4] = 0;
        kav_module_state.host_context = context;
        std::memset(&kav_bridge_probe_record, 0, sizeof kav_bridge_probe_record);
    }
    void TearDown() override { kav_module_state.host_context = nullptr; }

    static void put(std::byte* record, std::size_t offset, const void* address) {
        std::memcpy(record + offset, &address, sizeof address);
    }

    alignas(8) std::byte context[1024];
    alignas(8) std::byte vector[400 * sizeof(void*)];
    void* services_word = nullptr;
    std::uint8_t in_service[9];
};

TEST_F(Bridge, PackEntersSlot281) {
    unsigned char buffer[8] = {};
    std::uint64_t x = 0x8000'0000'0000'0001;  // a negative subnormal, passed as its bits
    EXPECT_EQ(kav_call_host_service_281(x, buffer, 5), 0x1234);
    const Probe& p = kav_bridge_probe_record;
    EXPECT_EQ(p.number, 281u);
    EXPECT_EQ(p.zero, 0u);
    EXPECT_EQ(in_service[4], 1);
    EXPECT_EQ(in_service[3], 0x77);
    EXPECT_EQ(in_service[5], 0x77);
#if defined(__i386__)
    EXPECT_EQ(p.vector, reinterpret_cast<std::uintptr_t>(vector));
    EXPECT_EQ(p.args[0], 1u);  // low word of x
    EXPECT_EQ(p.args[1], 0x80000000u);
    EXPECT_EQ(p.args[2], reinterpret_cast<std::uintptr_t>(buffer));
    EXPECT_EQ(p.args[3], 5u);
    // Returning straight to the caller: the return address is not in the bridge.
    auto bridge = reinterpret_cast<std::uintptr_t>(&kav_call_host_service_281);
    EXPECT_FALSE(p.return_address >= bridge && p.return_address < bridge + 64);
#else
    EXPECT_EQ(p.args[0], x);
    EXPECT_EQ(p.args[1], reinterpret_cast<std::uintptr_t>(buffer));
    EXPECT_EQ(p.args[2], 5u);
#endif
}

TEST_F(Bridge, UnpackEntersSlot318AndSetsTheByteAgain) {
    unsigned char buffer[8] = {};
    double result = 0;
    in_service[4] = 1;  // already set: stored again
    EXPECT_EQ(kav_call_host_service_318(buffer, 7, &result), 0x1234);
    EXPECT_EQ(in_service[4], 1);
    in_service[4] = 0;  // cleared by the host: set again
    EXPECT_EQ(kav_call_host_service_318(buffer, 7, &result), 0x1234);
    EXPECT_EQ(in_service[4], 1);
    const Probe& p = kav_bridge_probe_record;
    EXPECT_EQ(p.number, 318u);
    EXPECT_EQ(p.zero, 0u);
#if defined(__i386__)
    EXPECT_EQ(p.vector, reinterpret_cast<std::uintptr_t>(vector));
    EXPECT_EQ(p.args[0], reinterpret_cast<std::uintptr_t>(buffer));
    EXPECT_EQ(p.args[1], 7u);
    EXPECT_EQ(p.args[2], reinterpret_cast<std::uintptr_t>(&result));
#else
    EXPECT_EQ(p.args[0], reinterpret_cast<std::uintptr_t>(buffer));
    EXPECT_EQ(p.args[1], 7u);
    EXPECT_EQ(p.args[2], reinterpret_cast<std::uintptr_t>(&result));
#endif
}

TEST_F(Bridge, LooksTheVectorUpAnewAtEveryCall) {
    unsigned char buffer[8] = {};
    alignas(8) std::byte other[400 * sizeof(void*)];
    std::memcpy(other, vector, sizeof other);
    services_word = other;
    std::memset(vector, 0, sizeof vector);  // the old vector would crash
    EXPECT_EQ(kav_call_host_service_281(0, buffer, 3), 0x1234);
#if defined(__i386__)
    EXPECT_EQ(kav_bridge_probe_record.vector, reinterpret_cast<std::uintptr_t>(other));
#endif
}

}  // namespace
