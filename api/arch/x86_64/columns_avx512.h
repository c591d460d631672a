// The AVX-512 row of the column forms on x86-64 (columns_avx512.cpp), for
// the table of rows in columns.cpp: the same functions as the AVX2 row, on
// eight lanes. Call them only where has_avx512() (processor.h) holds.
#pragma once

#include <kavwumod/kavwumod.h>

#include <cstddef>
#include <cstdint>

#include "api/ending.h"

namespace kav::api::avx512 {

size_t ceil(size_t n, const double* x, double* result, int32_t* status, const kav_options* options);
size_t floor(size_t n, const double* x, double* result, int32_t* status, const kav_options* options);
size_t snap(size_t n, const double* x, double* result, int32_t* status, const kav_options* options);
size_t int_part(size_t n, const double* x, double* result, int32_t* status, const kav_options* options);
size_t sqrt(size_t n, const double* x, double* result, int32_t* status, const kav_options* options);
size_t recip(size_t n, const double* x, double* result, int32_t* status, const kav_options* options);
size_t round1(size_t n, const double* x, double* result, int32_t* status, const kav_options* options);
size_t round_ns(size_t n, const double* x, double u, double* result, int32_t* status, const kav_options* options);

}  // namespace kav::api::avx512
