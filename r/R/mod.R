#' Remainder of truncated division
#'
#' `kav_mod(x, y)` is `x - y * trunc(x / y)`, each step with a 64-bit
#' significand: the exact remainder, with the sign of `x`, while the quotient
#' is below 2^11; beyond that the rounding of the product shows, as it does
#' in the module (`kav_mod(1e20, 3)` is 0, `kav_mod(6.7e19, 7)` is -4). A zero
#' result is +0. No tolerance is applied. A zero divisor is invalid.
#'
#' @param x Numeric vector, matrix or array (integers and logicals are taken
#'   as doubles, `bit64::integer64` values exactly up to 2^53), or a
#'   `difftime` (whose units the result keeps).
#' @param y The divisor: numeric (or, for a `difftime` `x`, a `difftime` in
#'   the same units), recycled along `x` as arithmetic recycles.
#' @param status `FALSE`, or `TRUE` for `list(result, status)` (see
#'   [kavwumod-package]).
#' @inherit kav_round return
#' @seealso The operator `%%`, whose result takes the sign of `y`.
#' @name kav_mod
#' @usage kav_mod(x, y, status = FALSE)
#' @examples
#' kav_mod(7, 3)
#' kav_mod(-7, 3)   # -1, where -7 %% 3 is 2
#' kav_mod(5.5, c(2, 0, NA), status = TRUE)
#' @export kav_mod
NULL
