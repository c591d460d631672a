// The table of the native library's faces on x86-64, in the x87 model: for
// each of the host's functions its variants of one value, the preferred
// first (the shape of the rows: numeric/arch/x86_64/variants.h). The host's
// function table gets the first variant of each function whose features the
// processor has, chosen when the table is built (build_function_table, here
// in place of frame/function_table.cpp's one form of each): no state is
// kept, and the host calls the chosen code directly.
//
// Every variant but the model's runs only under the state it assumes; the
// guard of one that assumes the host's x87 word (FpState::HostWord...)
// sends every call made under any other word, or another MXCSR where the
// variant needs the default one, to the model's path (num_NAME), which
// leaves the word as the model does.
#include "frame/face/arch/x86_64/variants.h"


namespace kav::face {

namespace {

#define KAV_X87 "numeric/arch/x87/extended.h"
#define KAV_INTEGER_LANES "numeric/lanes/integer_lanes.h"
#define KAV_HUNDREDTH_LANES "numeric/lanes/hundredth_lanes.h"
using enum FpState;

constexpr FaceVariant FACE_VARIANTS[] = {
    // function, variant, lanes, needs, assumes, exactness argument, code
    {SLOT_ABS,       "model",     1, 0,                       Model,                "numeric/value.h", num_abs},
    {SLOT_CEIL,      "sse41",     1, FEATURE_SSE41,           HostWord,             KAV_INTEGER_LANES, ceil_sse41},
    {SLOT_CEIL,      "model",     1, 0,                       Model,                "numeric/integer.h", num_ceil},
    {SLOT_FLOOR,     "sse41",     1, FEATURE_SSE41,           HostWord,             KAV_INTEGER_LANES, floor_sse41},
    {SLOT_FLOOR,     "model",     1, 0,                       Model,                "numeric/integer.h", num_floor},
    {SLOT_SNAP,      "sse41",     1, FEATURE_SSE41,           HostWord,             KAV_INTEGER_LANES, snap_sse41},
    {SLOT_SNAP,      "model",     1, 0,                       Model,                "numeric/integer.h", num_snap},
    {SLOT_INT,       "sse41",     1, FEATURE_SSE41,           HostWord,             KAV_INTEGER_LANES, int_sse41},
    {SLOT_INT,       "model",     1, 0,                       Model,                "numeric/integer.h", num_int},
    // The same step two ways (round_integral_with_words and
    // round_integral_near); loading words is the shorter chain where it is
    // cheap.
    {SLOT_MOD,       "words",     1, FEATURE_CHEAP_X87_WORDS, Model,                KAV_X87, mod_words},
    {SLOT_MOD,       "model",     1, 0,                       Model,                "numeric/remainder.h", num_mod},
    {SLOT_RECIP,     "model",     1, 0,                       Model,                "numeric/value.h", num_recip},
    {SLOT_ROUND,     "hundredth", 1, FEATURE_AVX2_FMA,        HostWordDefaultMxcsr, KAV_HUNDREDTH_LANES,
     round_hundredth},
    {SLOT_ROUND,     "model",     1, 0,                       Model,                "numeric/round_unit.h", num_round},
    {SLOT_SIGN,      "model",     1, 0,                       Model,                "numeric/value.h", num_sign},
    {SLOT_SQRT,      "model",     1, 0,                       Model,                "numeric/value.h", num_sqrt},
    {SLOT_TRUNC_LEN, "model",     1, 0,                       Model,                "numeric/trunc_len.h",
     num_trunc_len},
};

#undef KAV_X87
#undef KAV_INTEGER_LANES
#undef KAV_HUNDREDTH_LANES

// Every function of the host's table (catalog/functions.h) has a form on every
// processor, and every form is of one value, for a function of the table,
// in that function's calling form. (Fields are compared, not pointers: GCC's
// undefined-behaviour sanitizer refuses those comparisons in a constant
// expression.)
consteval bool table_is_whole() {
    for (const FunctionInfo& f : FUNCTIONS)
        if (!runs_anywhere(FACE_VARIANTS, static_cast<Slot>(f.slot))) return false;
    for (const FaceVariant& form : FACE_VARIANTS) {
        bool fits = false;
        for (const FunctionInfo& f : FUNCTIONS) fits = fits || (f.slot == form.function && f.form == form.entry.form);
        if (!fits || form.lanes != 1) return false;
    }
    return true;
}
static_assert(table_is_whole());

// The row the build forces (CMake's KAV_FORMS), if any: a row's name, or
// the build fails.
#if defined(KAV_FORMS_ROW)
constexpr const char* FORCED_ROW = KAV_FORMS_ROW;
static_assert(names_row(FORCED_ROW, PROCESSOR_ROWS), "the build option KAV_FORMS names no row of numeric/arch/x86_64/variants.h");
#else
constexpr const char* FORCED_ROW = nullptr;
#endif

}  // namespace

const FaceVariant& face_variant(Slot slot, Features features) { return *choose(FACE_VARIANTS, slot, features); }

void fill_slots_for(CodeAddress* slot, Features features) {
    for (const FunctionInfo& f : FUNCTIONS) {
        const FaceEntry& entry = face_variant(static_cast<Slot>(f.slot), features).entry;
        slot[f.slot] = entry.form == CallingForm::Value ? code(entry.value) : code(entry.block);
    }
}

}  // namespace kav::face

namespace kav {

// The host's function table with the variant of each function that the
// processor runs (less any features outside the row the build forces), in
// place of frame/function_table.cpp's one form of each.
namespace {

void fill_slots(CodeAddress* slot) { face::fill_slots_for(slot, features_in_force(processor_features(), face::FORCED_ROW)); }

}  // namespace

FunctionTable* build_function_table() { return build_table<fill_slots>(); }

}  // namespace kav
