#' Round to a count of decimals or to a multiple of a unit, halves away from zero, with a tolerance
#'
#' `kav_round(x, digits)` rounds `x` to `digits` decimals, as base
#' `round(x, digits)` does, and `kav_round(x, unit = u)` to a multiple of
#' the unit `u`: halves away from zero, with a relative tolerance, so that a
#' value that a computation left a few units in the last place short of a
#' half still rounds up: `kav_round(2.675, 2)` is 2.68 and
#' `kav_round(mean(c(2.64, -3.20, -2.88, 2.95)), 3)` is -0.123, where base
#' `round()` gives 2.67 and -0.122.
#'
#' `digits` counts decimals (negative counts round to tens, hundreds, ...):
#' the unit is the double nearest `10^-digits`, for whole `digits` from -308
#' to 307, the domain where that double is normal (the C library's
#' `kav_decimal_unit()`, whose rule Python's `round` shares); outside it the
#' result is `NA_real_` with the status `"invalid argument"`, and an `NA`
#' count gives `NA` (`"missing operand"`). A count that is not whole is an
#' error: `kav_round(x, 0.01)` means a unit, written `kav_round(x, unit =
#' 0.01)`. The unit is given only by name, so that the `round(x, 2)` of a
#' script cannot mean a multiple of 2.
#'
#' @section The rule and its tolerance:
#' With `a = |x|` and the count of units `q = a / unit` (each step with a
#' 64-bit significand; the sign goes back on at the end):
#' * `x` comes back unchanged when `unit` is below about `a * 2^-53`, and
#'   when `q` reaches `2^53`;
#' * a count up to `2^49` rounds up when its fraction reaches
#'   `0.5 - min(q * 1E-12, 1E-6)`: the tolerance is relative, 1E-12 of the
#'   count, at most 1E-6 (the constants are the doubles nearest 1E-12 and
#'   1E-6); a count between `2^49` and `2^53` rounds half up on its exact
#'   fraction;
#' * the multiple is built back by the unit's kind: the unit 1 gives the
#'   count; 0.01 divides by 100; an integer unit above 1 multiplies; a unit
#'   below 1 within the same tolerance of the reciprocal of an integer `m`
#'   divides by `m`; any other unit multiplies. A multiple formed by
#'   division snaps to an integer within 8 to 16 units in the last place of
#'   it, one formed by multiplying with a non-integer unit to four decimal
#'   places within the same tolerance.
#'
#' `kav_round(x)`, like `kav_round(x, 0)`, rounds to an integer (the unit 1,
#' with the same tolerance).
#'
#' A unit below the smallest normal double (zero, negative, subnormal) is
#' invalid, and so is a multiple beyond the double range: the result is
#' `NA_real_`, with the status `"invalid argument"`.
#'
#' A duration (`difftime`) is rounded in its own units, and keeps them; a
#' unit given as a duration must have the same units. A time (`POSIXct`) is
#' rounded in seconds: `kav_round(t, unit = 60)` to the minute (a unit given
#' as a duration must be in seconds).
#'
#' @param x Numeric vector, matrix or array (integers and logicals are taken
#'   as doubles, `bit64::integer64` values exactly up to 2^53), a `difftime`
#'   or a `POSIXct`.
#' @param digits Whole numbers, the counts of decimals: recycled along `x` as
#'   arithmetic recycles.
#' @param unit Instead of `digits`, and only by name: the unit, numeric,
#'   recycled along `x` as arithmetic recycles.
#' @param status `FALSE`, or `TRUE` for `list(result, status)` (see
#'   [kavwumod-package]).
#' @return A double vector of the length of the longer operand, with the
#'   attributes of `x` when it has its length (else those of the second
#'   operand, as base `round()` gives them); or with `status = TRUE` a list
#'   of it (`result`) and the status of each value (`status`), a character
#'   vector of the same shape.
#' @seealso [round()], which rounds halves to even and picks between two
#'   decimal candidates; [kav_trunc_len()]; [kav_floor()] and [kav_ceil()].
#' @examples
#' kav_round(2.675, 2)            # 2.68; base round(2.675, 2) is 2.67
#' kav_round(1.005, 2)            # 1.01
#' m <- mean(c(2.64, -3.20, -2.88, 2.95))
#' sprintf("%.17g", m)            # -0.12249999999999994
#' kav_round(m, 3)                # -0.123
#' kav_round(1234.5, -2)          # 1200
#' kav_round(c(12.5, -12.5, 0.125), unit = c(1, 5, 0.25))
#' kav_round(c(a = 1.25, b = 2.5), unit = 0.5)
#' kav_round(c(1.5, NA, 2), unit = 0, status = TRUE)
#' kav_round(as.difftime(2.675, units = "mins"), 2)
#' kav_round(as.POSIXct("2024-03-01 10:20:30", tz = "UTC"), unit = 60)
#' @export
kav_round <- function(x, digits = 0, unit, status = FALSE) {
  x <- .kav_operand(x, "kav_round")
  flag <- .kav_flag(status, "kav_round")
  if (!missing(unit)) {
    if (!missing(digits)) stop("kav_round(): give `digits` or `unit`, not both", call. = FALSE)
    unit <- .kav_second(unit, x, "kav_round", "unit")
  } else if (missing(digits)) {
    # The unit 1, bit for bit kav_round(x, 0): the library's form without one.
    return(.Call(C_kav_round1, x, flag))
  } else {
    unit <- .kav_decimal_units(digits, "kav_round")
  }
  .kav_recycling(length(x), length(unit), sys.call())
  .kav_finish(.Call(C_kav_round, x, unit, flag), x)
}
