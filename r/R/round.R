# kav_round(x, digits = 0, unit, status = FALSE): base round's signature, the
# unit only by name. Its help page (man/kav_round.Rd) is made from the user's
# contract, catalog/contract/, as every page and NAMESPACE are.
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
