# The R side of every function: its operands checked and taken as doubles,
# the recycling warning, then the registered routine.

# Classes that say how numbers are laid out or shown, not what they mean:
# an operand that has only these is taken as its numbers, and the result
# keeps them.
.KAV_PLAIN_CLASSES <- c("matrix", "array", "ts", "mts", "table", "AsIs")

# The functions that also take durations (difftime: the result is a
# duration of the same units, as base R's abs, sign, floor, ceiling and
# round keep them) and times (POSIXct, for rounding, floor and ceiling, with
# a unit in seconds).
.KAV_TAKES <- list(
  kav_abs = "difftime", kav_sign = "difftime", kav_snap = "difftime", kav_int = "difftime",
  kav_floor = c("difftime", "POSIXct"), kav_ceil = c("difftime", "POSIXct"),
  kav_round = c("difftime", "POSIXct"), kav_mod = "difftime"
)

# What an operand is: "plain" (a double, integer or logical vector, with
# no class but those above, or an S4 object containing numbers),
# "integer64" (bit64's, whose doubles hold 64-bit integers' bits),
# "difftime", "POSIXct", or NA for anything else.
.kav_kind <- function(x) {
  type <- typeof(x)
  if (!type %in% c("double", "integer", "logical")) return(NA_character_)
  if (isS4(x)) return(if (type %in% c("double", "integer")) "plain" else NA_character_)
  cls <- oldClass(x)
  if (is.null(cls) || all(cls %in% .KAV_PLAIN_CLASSES)) return("plain")
  if (identical(cls, "integer64")) return("integer64")
  if (identical(cls, "difftime")) return("difftime")
  if (identical(cls, c("POSIXct", "POSIXt"))) return("POSIXct")
  NA_character_
}

.kav_describe <- function(x) {
  if (is.null(x)) "NULL"
  else if (is.data.frame(x)) "a data frame (apply the function to its columns)"
  else if (is.factor(x)) "a factor"
  else if (is.list(x)) "a list"
  else if (is.character(x)) "a character vector"
  else if (is.complex(x)) "a complex vector"
  else if (!is.null(oldClass(x))) sprintf("an object of class \"%s\"", paste(class(x), collapse = "/"))
  else paste0("an object of type ", typeof(x))
}

.kav_refuse <- function(x, fn, arg, takes = character()) {
  also <- c(difftime = "difftime", POSIXct = "POSIXct time")[takes]
  stop(sprintf("%s(): `%s` must be numeric (a double, integer or logical vector, matrix or array%s), not %s",
               fn, arg, if (length(also)) paste0(", or a ", paste(also, collapse = " or a ")) else "",
               .kav_describe(x)), call. = FALSE)
}

# integer64's values as doubles, exactly where a double holds them (up to
# 2^53 in magnitude), with a warning for any beyond; its other attributes
# kept, its class not.
.kav_from_integer64 <- function(x, fn, arg) {
  converted <- .Call(C_kav_integer64_values, x)
  beyond <- converted[[2]]
  if (beyond > 0) {
    warning(sprintf("%s(): `%s` has %.0f integer64 value%s beyond 2^53 in magnitude, taken as the nearest double%s",
                    fn, arg, beyond, if (beyond == 1) "" else "s", if (beyond == 1) "" else "s"), call. = FALSE)
  }
  converted[[1]]
}

# An operand as doubles, with its attributes, or an error naming the
# function, the argument and what it was given.
.kav_double <- function(x, fn, arg, takes = character()) {
  kind <- .kav_kind(x)
  if (is.na(kind) || (kind %in% c("difftime", "POSIXct") && !kind %in% takes)) .kav_refuse(x, fn, arg, takes)
  if (kind == "integer64") return(.kav_from_integer64(x, fn, arg))
  if (!is.double(x)) storage.mode(x) <- "double"
  x
}

# x, the first operand of `fn`.
.kav_operand <- function(x, fn) .kav_double(x, fn, "x", .KAV_TAKES[[fn]])

# The second operand of `fn` for x (already an operand): never of length 0
# (base round's error); numbers, or a duration where x is one in the same
# units (or, for a POSIXct x, in seconds).
.kav_second <- function(y, x, fn, arg) {
  kind <- .kav_kind(y)
  x_kind <- .kav_kind(x)
  takes <- if (x_kind %in% c("difftime", "POSIXct") && "difftime" %in% .KAV_TAKES[[fn]]) "difftime" else character()
  y <- .kav_double(y, fn, arg, takes)
  if (length(y) == 0L) stop(sprintf("%s(): invalid second argument of length 0 (`%s`)", fn, arg), call. = FALSE)
  if (identical(kind, "difftime")) {
    wanted <- if (x_kind == "POSIXct") "secs" else units(x)
    if (units(y) != wanted) {
      stop(sprintf("%s(): `%s` is in %s but `x` %s in %s: give both in the same units", fn, arg, units(y),
                   if (x_kind == "POSIXct") "counts" else "is", wanted), call. = FALSE)
    }
  }
  y
}

# A count of decimals as the unit it rounds to, by the C library's one rule
# (kav_decimal_unit): the double nearest 10^-digits within its domain, and
# the invalid unit 0 outside; NA stays missing.
.kav_decimal_units <- function(digits, fn) {
  digits <- .kav_double(digits, fn, "digits")
  if (length(digits) == 0L) stop(sprintf("%s(): invalid second argument of length 0 (`digits`)", fn), call. = FALSE)
  odd <- is.finite(digits) & digits != trunc(digits)
  if (any(odd)) {
    shown <- format(digits[odd][1L], digits = 15L)
    stop(sprintf(paste0("%s(): `digits` counts decimals and must be whole numbers (%s(x, 2) is two decimals), ",
                        "not %s; for a unit of %s write %s(x, unit = %s)"), fn, fn, shown, shown, fn, shown),
         call. = FALSE)
  }
  .Call(C_kav_decimal_unit, digits)
}

# A result whose length is not x's has the second operand's attributes, as
# base round gives them; a duration or time keeps what it is all the same.
.kav_finish <- function(r, x) {
  if (!.kav_kind(x) %in% c("difftime", "POSIXct")) return(r)
  value <- if (is.list(r)) r$result else r
  if (length(value) != length(x)) {
    for (a in c("units", "tzone", "class")) attr(value, a) <- attr(x, a, exact = TRUE)
  }
  if (is.list(r)) {
    r$result <- value
    r
  } else {
    value
  }
}

# R's arithmetic warns when the longer length is not a multiple of the shorter.
.kav_recycling <- function(nx, ny, call) {
  if (nx > 0 && ny > 0 && max(nx, ny) %% min(nx, ny) != 0) {
    warning(simpleWarning("longer object length is not a multiple of shorter object length", call))
  }
}

.kav_flag <- function(status, fn) {
  if (!is.logical(status) || length(status) != 1L || is.na(status)) {
    stop(sprintf("%s(): `status` must be TRUE or FALSE", fn), call. = FALSE)
  }
  status
}
