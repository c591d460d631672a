// The native library's faces on x86-64 in the x87 model: the variants
// beside the model's own num_NAME (frame/face/num.h), each defined in the
// file of its family beside this one, and the table that chooses among them
// when the host builds its function table (variants.cpp).
#pragma once

#include "frame/face/num.h"
#include "frame/function_table.h"
#include "numeric/arch/x86_64/variants.h"
#include "numeric/arch/x86_64/target.h"

namespace kav::face {

// integer.cpp: the exact SSE4.1 forms of numeric/lanes/integer_lanes.h
// (marked as their definitions are: target.h).
KAV_SSE41 Status ceil_sse41(ValueArg x, double* result);
KAV_SSE41 Status floor_sse41(ValueArg x, double* result);
KAV_SSE41 Status snap_sse41(ValueArg x, double* result);
KAV_SSE41 Status int_sse41(ValueArg x, double* result);

// remainder.cpp: the model's remainder with the directed step that loads
// words.
Status mod_words(ArgBlock* block, double* result);

// round_unit.cpp: rounding to 0.01 by the exact AVX2 form of
// numeric/lanes/hundredth_lanes.h on one lane.
KAV_AVX2 Status round_hundredth(ArgBlock* block, double* result);

// A face's code, in either calling form.
struct FaceEntry {
    CallingForm form;
    Status (*value)(ValueArg, double*) = nullptr;
    Status (*block)(ArgBlock*, double*) = nullptr;
    constexpr FaceEntry(Status (*f)(ValueArg, double*)) : form(CallingForm::Value), value(f) {}
    constexpr FaceEntry(Status (*f)(ArgBlock*, double*)) : form(CallingForm::Block), block(f) {}
};
using FaceVariant = Variant<Slot, FaceEntry>;

// The form of a slot's function chosen for `features`.
const FaceVariant& face_variant(Slot slot, Features features);

// Every slot's code for `features` (fill_slots takes the processor's, less
// any the build option KAV_FORMS leaves out); for tests, which force rows.
void fill_slots_for(CodeAddress* slot, Features features);

}  // namespace kav::face
