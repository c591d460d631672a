// The columns on processors that have none of their own (neither
// x86-64 nor aarch64: api/arch/; and the R package's portable build,
// KAVWUMOD_PORTABLE, on any processor): the baseline row alone
// (api/baseline_columns.h), integer arithmetic only, so no floating-point
// state to set or put back. The entry points and the choice:
// api/column_table.h.
#include <kavwumod/kavwumod.h>

#include "api/baseline_columns.h"
#include "api/column_table.h"

using namespace kav;
using namespace kav::api;

namespace {

// The floating-point state a variant assumes: none (integer forms, and the
// soft model, read and write none).
enum class FpState : std::uint8_t { None };

constexpr ProcessorRow PROCESSOR_ROWS[] = {{"baseline", 0}};
constexpr Features processor_features() { return 0; }

constexpr const auto& COLUMN_VARIANTS = BASELINE_COLUMNS<FpState>;

}  // namespace

KAV_COLUMN_ENTRY_POINTS(COLUMN_VARIANTS, PROCESSOR_ROWS, processor_features)
