#' A value as it reads back from a stored form of fewer bytes
#'
#' `kav_trunc_len(x, length)` is `x` as it reads back after being stored in
#' `length` bytes (3 to 8, truncated to a whole number): the `length` most
#' significant bytes of the double kept and the rest zero, so the value is
#' truncated toward zero to `52 - 8 * (8 - length)` fraction bits. Any other
#' length, missing ones included, is invalid.
#'
#' @param x Numeric vector, matrix or array (integers and logicals are taken
#'   as doubles, `bit64::integer64` values exactly up to 2^53).
#' @param length The stored length in bytes: numeric, recycled along `x` as
#'   arithmetic recycles.
#' @param status `FALSE`, or `TRUE` for `list(result, status)` (see
#'   [kavwumod-package]).
#' @inherit kav_round return
#' @name kav_trunc_len
#' @usage kav_trunc_len(x, length, status = FALSE)
#' @examples
#' kav_trunc_len(pi, 8)   # pi itself
#' kav_trunc_len(pi, 4)   # 3.1415920257568359
#' kav_trunc_len(0.1, 3:8)
#' kav_trunc_len(1, c(2, 9), status = TRUE)
#' @export kav_trunc_len
NULL
