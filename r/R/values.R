#' Absolute value, sign, square root and reciprocal
#'
#' * `kav_abs(x)` is `|x|`; -0 gives +0.
#' * `kav_sign(x)` is 1 for `x > 0`, +0 for either zero, -1 for `x < 0`.
#' * `kav_sqrt(x)` is the square root, formed with a 64-bit significand and
#'   rounded once more to a double, so about one operand in 4,000 differs by
#'   one unit in the last place from the correctly rounded `sqrt(x)`; -0
#'   gives -0; `x < 0` is invalid.
#' * `kav_recip(x)` is `1 / x`, formed like the square root; `|x|` at most
#'   2^-1024 (zeros included) is invalid, since its reciprocal exceeds every
#'   double.
#'
#' @param x Numeric vector, matrix or array (integers and logicals are taken
#'   as doubles, `bit64::integer64` values exactly up to 2^53), or for
#'   `kav_abs()` and `kav_sign()` a `difftime` (whose units the result
#'   keeps).
#' @param status `FALSE`, or `TRUE` for `list(result, status)` (see
#'   [kavwumod-package]).
#' @inherit kav_round return
#' @name kav_values
#' @aliases kav_abs kav_sign kav_sqrt kav_recip
#' @usage kav_abs(x, status = FALSE)
#' kav_sign(x, status = FALSE)
#' kav_sqrt(x, status = FALSE)
#' kav_recip(x, status = FALSE)
#' @examples
#' kav_abs(c(-2.5, -0, NA))
#' kav_sign(c(-3, 0, 7))
#' kav_sqrt(c(2, -1), status = TRUE)
#' kav_recip(matrix(1:4, 2))
#' @export kav_abs kav_sign kav_sqrt kav_recip
NULL
