#' Round to a multiple of a unit, halves away from zero, with a tolerance
#'
#' `kav_round()` rounds `x` to a multiple of `unit` (or of `10^-digits`),
#' halves away from zero, with a relative tolerance, so that a value that a
#' computation left a few units in the last place short of a half still
#' rounds up: `kav_round(2.675, 0.01)` is 2.68 and
#' `kav_round(mean(c(2.64, -3.20, -2.88, 2.95)), 0.001)` is -0.123, where
#' base `round()` gives 2.67 and -0.122.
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
#' Without `unit` and `digits`, `x` is rounded to an integer (the unit 1, with
#' the same tolerance).
#'
#' A unit below the smallest normal double (zero, negative, subnormal) is
#' invalid, and so is a multiple beyond the double range: the result is
#' `NA_real_`, with the status `"invalid argument"`.
#'
#' @param x Numeric vector, matrix or array (integers and logicals are taken
#'   as doubles).
#' @param unit The unit: numeric, recycled along `x` as arithmetic recycles.
#' @param digits Instead of `unit`: whole numbers from -22 to 22, the unit
#'   being the double nearest `10^-digits` (so `digits = 2` is the unit
#'   0.01, `digits = -3` the unit 1000).
#' @param status `FALSE`, or `TRUE` for `list(result, status)` (see
#'   [kavwumod-package]).
#' @return A double vector of the length of the longer operand, with the
#'   attributes of `x` when it has its length; or with `status = TRUE` a list
#'   of it (`result`) and the status of each value (`status`), a character
#'   vector of the same shape.
#' @seealso [round()], which rounds halves to even and picks between two
#'   decimal candidates; [kav_trunc_len()]; [kav_floor()] and [kav_ceil()].
#' @examples
#' kav_round(2.675, 0.01)       # 2.68; base round(2.675, 2) is 2.67
#' kav_round(1.005, digits = 2) # 1.01
#' m <- mean(c(2.64, -3.20, -2.88, 2.95))
#' sprintf("%.17g", m)          # -0.12249999999999994
#' kav_round(m, 0.001)          # -0.123
#' kav_round(c(12.5, -12.5, 0.125), c(1, 5, 0.25))
#' kav_round(c(a = 1.25, b = 2.5), 0.5)
#' kav_round(c(1.5, NA, 2), 0, status = TRUE)
#' @export
kav_round <- function(x, unit, digits, status = FALSE) {
  x <- .kav_numeric(x, "kav_round", "x")
  if (!missing(digits)) {
    if (!missing(unit)) stop("kav_round(): give `unit` or `digits`, not both", call. = FALSE)
    digits <- .kav_numeric(digits, "kav_round", "digits")
    if (any(!is.na(digits) & (digits != trunc(digits) | abs(digits) > 22))) {
      stop("kav_round(): `digits` must be whole numbers from -22 to 22", call. = FALSE)
    }
    # 10^|digits| is exact up to 10^22, so one division gives the double
    # nearest 10^-digits.
    p <- 10^abs(as.vector(digits))
    unit <- ifelse(digits >= 0, 1 / p, p)
  } else if (missing(unit)) {
    return(.Call(C_kav_round1, x, .kav_flag(status, "kav_round")))
  }
  unit <- .kav_numeric(unit, "kav_round", "unit")
  .kav_recycling(length(x), length(unit), sys.call())
  .Call(C_kav_round, x, unit, .kav_flag(status, "kav_round"))
}
