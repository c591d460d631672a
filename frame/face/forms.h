// The code in each slot of the host's function table. Most builds have one
// form of each function, num_NAME (frame/face/num.h: a table of one row).
// The x87 model's build for x86-64 has a table of forms per function and
// chooses among them by the processor when the table is built
// (frame/face/arch/x86_64/forms.cpp); its build defines
// KAV_FACE_FORMS_BY_PROCESSOR.
#pragma once

#include "frame/face/num.h"
#include "frame/function_table.h"

namespace kav {

template <class F>
CodeAddress code(F* function) {
    return reinterpret_cast<CodeAddress>(function);
}

#if defined(KAV_FACE_FORMS_BY_PROCESSOR)

void fill_slots(CodeAddress* slot);

#else

inline void fill_slots(CodeAddress* slot) {
#define KAV_FILL_SLOT(slot_number, constant, name, form, fewest, most) slot[SLOT_##constant] = code(num_##name);
    KAV_FUNCTIONS(KAV_FILL_SLOT)
#undef KAV_FILL_SLOT
}

#endif

}  // namespace kav
