#include "frame/function_table.h"

#include "frame/face/num.h"

namespace kav {

// Each slot's code: the face of its function (frame/face/num.h), the one
// form every build but one has. The x87 model's native library for x86-64
// has a table of variants to choose from instead, and its own
// build_function_table (frame/face/arch/x86_64/variants.cpp), in place of
// this file (module/CMakeLists.txt).
inline void fill_slots(CodeAddress* slot) {
#define KAV_FILL_SLOT(slot_number, constant, name, form, fewest, most) slot[SLOT_##constant] = code(num_##name);
    KAV_FUNCTIONS(KAV_FILL_SLOT)
#undef KAV_FILL_SLOT
}

FunctionTable* build_function_table() { return build_table<fill_slots>(); }

}  // namespace kav
