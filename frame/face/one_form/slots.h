// The code in each slot of the host's function table, in every build that
// has one form of each function: num_NAME (frame/face/num.h), a table of
// one row. The build puts this folder on the include path; the x87 model's
// build for x86-64, which chooses among forms by the processor, puts
// frame/face/arch/x86_64/ there instead, whose slots.h stands in for this
// file.
#pragma once

#include "frame/face/num.h"
#include "frame/function_table.h"

namespace kav {

inline void fill_slots(CodeAddress* slot) {
#define KAV_FILL_SLOT(slot_number, constant, name, form, fewest, most) slot[SLOT_##constant] = code(num_##name);
    KAV_FUNCTIONS(KAV_FILL_SLOT)
#undef KAV_FILL_SLOT
}

}  // namespace kav
