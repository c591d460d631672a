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
#'   `x` gives a zero-length result, and a zero-length second operand is an
#'   error, as with base `round()` ("invalid second argument of length 0").
#' * The result keeps the attributes of `x` (names, dim, dimnames, and any
#'   other) when it has the length of `x`, else those of a longer second
#'   operand, as base `round()` gives them.
#' * Integer and logical input is taken as double, and so are objects whose
#'   only classes are `matrix`, `array`, `ts`, `mts`, `table` and `AsIs`,
#'   and S4 objects that contain numbers, keeping their attributes.
#'   `bit64::integer64` values are converted exactly up to 2^53 in
#'   magnitude; beyond, to the nearest double, with a warning. A duration
#'   (`difftime`) keeps its units in [kav_abs()], [kav_sign()],
#'   [kav_floor()], [kav_ceil()], [kav_snap()], [kav_int()], [kav_mod()]
#'   and [kav_round()] (a second operand in the same units, or a plain
#'   number taken in them); a time (`POSIXct`) is taken by [kav_round()],
#'   [kav_floor()] and [kav_ceil()], in seconds. Every other class (`Date`,
#'   `units`, `factor`, ...), character, complex, lists (data frames
#'   included) and `NULL` are refused with an error that names the
#'   function, the argument and what it was given: a result's class must
#'   still mean what it says.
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
