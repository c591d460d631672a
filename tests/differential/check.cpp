/*
 * Prepares generated calls for a run, reduces what the host observed to a Got, and names the
 * fields that depart from the reference model. The reference outcome has to come first, because
 * operands() takes the readability of y from it and compare() takes the expected values. Both also
 * share HOST_WORD: the word a run starts with must be the one from which the expected final word
 * is derived. The comparisons return an empty string on agreement, otherwise field names joined by
 * commas, which describe_got() can print after the values.
 */
#include "tests/differential/check.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "numeric/double_bits.h"
#include "catalog/functions.h"

namespace kav::diff {

namespace {

std::string hex16(std::uint64_t bits) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIX64, bits);
    return text;
}

std::string value_text(std::uint64_t bits) {
    // Infinities and NaNs share the top exponent, so both print as missing; only the hex form
    // beside it tells them apart.
    if (exponent_field(bits) == DOUBLE_EXPONENT_MAX) return "missing";
    char text[40];
    // Seventeen significant digits identify any finite double uniquely.
    std::snprintf(text, sizeof text, "%.17g", __builtin_bit_cast(double, bits));
    return text;
}

}  // namespace

const char* slot_name(unsigned slot) {
    const kav::FunctionInfo* f = kav::function_at(slot);
    return f != nullptr ? f->name : "?";
}

kav::ref::Outcome reference(const Call& in, std::uint64_t missing_value, double* closeness) {
    return kav::ref::evaluate(in, missing_value, closeness);
}

kav::host::Operands operands(const Call& in, const kav::ref::Outcome& want) {
    kav::host::Operands op{in};
    op.cw = HOST_WORD;
    // Follows the model, not the argument count: y stays readable only if the model read it for
    // this call.
    op.y_unreadable = !want.y_read;
    return op;
}

Got from_outcome(const kav::host::Outcome& out) {
    Got got;
    static_cast<kav::host::CallResult&>(got) = out.reported();
    got.native_detail = true;
    got.in_service = out.in_service;
    if (!out.services.empty()) {
        got.service_length = out.services[0].n;
        // One length stands for all events: 5 and 5 give 5, while 5 and 4 give -1, so a
        // disagreement cannot pass as a byte count.
        for (const kav::host::ServiceEvent& e : out.services)
            if (e.n != got.service_length) got.service_length = -1;
    }
    return got;
}

std::string compare(const kav::ref::Outcome& want, const Got& got, kav::test::Model m) {
    std::string out;
    auto add = [&out](const char* what) { out += (out.empty() ? "" : ", ") + std::string(what); };
    if (got.result != want.result) add("result");
    if (static_cast<std::uint32_t>(got.status) != want.status) add("status");
    if (got.flags != want.flags) add("flags");
    if (!got.fault.empty()) add("fault");
    if (got.control_word != kav::test::control_word_after(m, want.rounding_step, HOST_WORD)) add("control word");
    // A nonzero length in the reference means two service entries are expected, zero means none.
    const unsigned services = want.service_length != 0 ? 2 : 0;
    if (got.services != services) add("services entered");
    // Only results built by from_outcome() are known here to carry these details; for others the
    // flag keeps unset fields from being compared.
    if (got.native_detail) {
        if (services != 0 && got.service_length != want.service_length) add("byte count given to the services");
        if (got.in_service != (services != 0 ? 1 : 0)) add("in-service byte");
    }
    return out;
}

// Compares two runs without the model. Control word, services and faults are left out, so an empty
// string says nothing about them.
std::string compare_results(const Got& a, const Got& b) {
    std::string out;
    auto add = [&out](const char* what) { out += (out.empty() ? "" : ", ") + std::string(what); };
    if (a.result != b.result) add("result");
    if (a.status != b.status) add("status");
    if (a.flags != b.flags) add("flags");
    return out;
}

std::string describe_call(const Call& in, bool y_unreadable, const kav::ref::Outcome& want) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "slot %u (%s): x %s (%s), y %s (%s)%s, count %" PRId32 ", flags %02X\n"
                  "  reference: result %s (%s), status 0x%X, flags %02X, services %d (byte count %d)\n",
                  in.slot, slot_name(in.slot), hex16(in.x).c_str(), value_text(in.x).c_str(), hex16(in.y).c_str(),
                  value_text(in.y).c_str(), y_unreadable ? " [unreadable]" : "", in.arg_count, in.flags,
                  hex16(want.result).c_str(), value_text(want.result).c_str(), want.status, want.flags,
                  want.service_length ? 2 : 0, want.service_length);
    return text;
}

std::string describe_got(const std::string& vehicle, const Got& got, const std::string& differs) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "  %-9s  result %s (%s), status 0x%X, flags %02X, services %u, control word %04X%s%s%s%s\n",
                  (vehicle + ":").c_str(), hex16(got.result).c_str(), value_text(got.result).c_str(),
                  static_cast<unsigned>(got.status), got.flags, got.services, got.control_word,
                  got.fault.empty() ? "" : ", fault: ", got.fault.c_str(), differs.empty() ? "" : "\n      differs in: ",
                  differs.c_str());
    return text;
}

}  // namespace kav::diff
