#' kavwumod: exact rounding to a unit, tolerant floor and ceiling, and the
#' other numeric functions of the kavwumod module
#'
#' The package gives R the functions of the kavwumod C library, with its
#' results bit for bit: arithmetic in the extended format with a 64-bit
#' significand, rounded to a double once, when stored; the same tolerances;
#' the same signs of zero; the same results on every processor.
#'
#' The functions are named after the library's and do not mask base R's:
#' [kav_round()], [kav_floor()], [kav_ceil()], [kav_snap()], [kav_int()],
#' [kav_mod()], [kav_trunc_len()], [kav_abs()], [kav_sign()], [kav_sqrt()]
#' and [kav_recip()].
#'
#' @section Conventions shared by every function:
#' * Vectorised over numeric vectors, matrices and arrays (and so over data
#'   frame columns, through `transform()` or `dplyr::mutate()`). A second
#'   operand is recycled as R's arithmetic recycles, with the same warning
#'   when the longer length is not a multiple of the shorter; a zero-length
#'   operand gives a zero-length result.
#' * The result keeps the attributes of `x` (names, dim, dimnames, and any
#'   other) when it has the length of `x`, as base `round()` keeps them.
#' * Integer and logical input is taken as double. Character, complex,
#'   lists (data frames included), factors and `NULL` are refused with an
#'   error that names the function and the argument.
#' * `NA`, `NaN`, `Inf` and `-Inf` in any operand are missing values. A
#'   missing or rejected result is `NA_real_`.
#' * With `status = TRUE` a function returns `list(result, status)`: the
#'   status of each value by the library's name for it, `"ok"`,
#'   `"missing operand"` (an operand was missing) or `"invalid argument"`
#'   (an operand lies outside the function's domain).
#'
#' @keywords internal
#' @useDynLib kavwumod, .registration = TRUE, .fixes = "C_"
"_PACKAGE"
