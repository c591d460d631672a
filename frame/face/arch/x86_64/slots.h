// The code in each slot of the host's function table, in the x87 model's
// build for x86-64 (it stands in for frame/face/one_form/slots.h): the form
// of each function that the table of forms chooses for the processor
// (forms.cpp), chosen whenever a table is built.
#pragma once

#include "frame/function_table.h"

namespace kav {

void fill_slots(CodeAddress* slot);

}  // namespace kav
