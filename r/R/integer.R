#' Tolerant ceiling, floor, snap to an integer, and integer part
#'
#' These take a value within an absolute tolerance of an integer as that
#' integer. The tolerance is 1.000000000001E-12 (the double with the bits
#' 3D719799812DFD69), and each result is what exact arithmetic gives: `x`
#' plus or minus the tolerance is formed with a 64-bit significand, which
#' holds it exactly for every double that can lie within the tolerance of an
#' integer without being one.
#'
#' * `kav_ceil(x)` is the ceiling of `x - 1.000000000001E-12` (so
#'   `kav_ceil(0)` is -0).
#' * `kav_floor(x)` is the floor of `x + 1.000000000001E-12` (never -0):
#'   `kav_floor(0.29 * 100)` is 29 where `floor(0.29 * 100)` is 28.
#' * `kav_snap(x)` is the integer `n` when `|x - n|` is within the tolerance,
#'   else `x` unchanged, bit for bit.
#' * `kav_int(x)` is the integer part: `x` beyond 2^53; the floor as above for
#'   `x > 0`; the ceiling as above for `x <= 0` (so `kav_int(0)` is -0).
#'
#' A missing `x` is the only failure.
#'
#' @param x Numeric vector, matrix or array (integers and logicals are taken
#'   as doubles, `bit64::integer64` values exactly up to 2^53), a `difftime`
#'   (whose units the result keeps), or for `kav_floor()` and `kav_ceil()` a
#'   `POSIXct` (floored or ceiled to a whole second).
#' @param status `FALSE`, or `TRUE` for `list(result, status)` (see
#'   [kavwumod-package]).
#' @inherit kav_round return
#' @name kav_integer
#' @aliases kav_ceil kav_floor kav_snap kav_int
#' @usage kav_ceil(x, status = FALSE)
#' kav_floor(x, status = FALSE)
#' kav_snap(x, status = FALSE)
#' kav_int(x, status = FALSE)
#' @seealso [floor()], [ceiling()], [trunc()], which have no tolerance.
#' @examples
#' x <- 0.29 * 100      # 28.999999999999996
#' floor(x)             # 28
#' kav_floor(x)         # 29
#' kav_ceil(1 + 1e-13)  # 1
#' kav_snap(c(2 - 1e-13, 2.5))
#' kav_int(c(-2.7, 2.7, NA), status = TRUE)
#' @export kav_ceil kav_floor kav_snap kav_int
NULL
