# Shared by the tests: the data of data/ (made by tools/generate.sh), doubles by
# their bits, and the library's functions by the names of its list.

data_path <- function(...) test_path("data", ...)

# 16 hex digits of each double's bits, and back.
bits_hex <- function(d) {
  if (length(d) == 0L) return(character())
  r <- writeBin(as.double(d), raw(), size = 8L, endian = "big")
  toupper(apply(matrix(as.character(r), nrow = 8L), 2L, paste, collapse = ""))
}
hex_double <- function(h) {
  if (length(h) == 0L) return(double())
  bytes <- substring(rep(h, each = 8L), seq(1L, 15L, 2L), seq(2L, 16L, 2L))
  readBin(as.raw(strtoi(bytes, 16L)), "double", n = length(h), size = 8L, endian = "big")
}

NA_BITS <- bits_hex(NA_real_)
STATUS_NAMES <- c("ok", "missing operand", "invalid argument")
# The library's status codes by their names.
STATUS_OF_CODE <- c("0" = "ok", "120833" = "missing operand", "120836" = "invalid argument")

# The description of the library's functions, as the package's routines were
# made from it: name, slot, operands, second (the second operand's name), r
# (the R name, "" where R has no function of its own for the row).
kav_functions <- function() as.data.frame(.Call(kavwumod:::C_kav_functions), stringsAsFactors = FALSE)

# A call of the library's function `name` through the package's R function,
# with the statuses, the second operand by its name (kav_round takes its
# unit only so). A function R has no name for is its slot's R function with
# the later operands left out (round1: kav_round without a unit).
kav_call <- function(name, x, y = NULL) {
  functions <- kav_functions()
  row <- functions[functions$name == name, ]
  stopifnot(nrow(row) == 1L)
  r <- if (nzchar(row$r)) row$r else functions$r[functions$slot == row$slot & nzchar(functions$r)]
  f <- get(r, envir = asNamespace("kavwumod"))
  if (is.null(y)) f(x, status = TRUE) else do.call(f, c(list(x), stats::setNames(list(y), row$second), status = TRUE))
}
