# What users bring: counts of decimals where base round takes them, classed
# numbers, 64-bit integers and second operands of every length. A class is
# kept where the result still means what it says and refused (naming the
# function, the argument and the class) everywhere else; no operand's bits
# are ever read as something they are not.

test_that("kav_round(x, 2) is two decimals, as base round(x, 2); a unit only by name", {
  expect_identical(kav_round(2.675, 2), 2.68)
  expect_identical(kav_round(c(2.675, 1.005, -0.125), 2), c(2.68, 1.01, -0.13))
  expect_identical(kav_round(1234.5, -2), 1200)
  expect_identical(kav_round(2.5, 0), 3)
  expect_identical(kav_round(c(0.5, 2.5), 0), kav_round(c(0.5, 2.5)))
  expect_identical(kav_round(2.675, digits = 2L), 2.68)
  expect_identical(kav_round(2.675, unit = 0.05), 2.7)
  expect_identical(kav_round(3, unit = 2), 4)
  expect_error(kav_round(2.675, 0.01),
               "kav_round(): `digits` counts decimals and must be whole numbers (kav_round(x, 2) is two decimals), not 0.01; for a unit of 0.01 write kav_round(x, unit = 0.01)",
               fixed = TRUE)
  expect_error(kav_round(1, c(2, 0.5)), "not 0.5; for a unit of 0.5 write kav_round(x, unit = 0.5)", fixed = TRUE)
  expect_error(kav_round(1, 2, unit = 0.1), "kav_round(): give `digits` or `unit`, not both", fixed = TRUE)
  expect_identical(kav_round(2.675, NA), NA_real_)
  expect_identical(kav_round(c(2.675, 1.005), c(2, NA), status = TRUE),
                   list(result = c(2.68, NA), status = c("ok", "missing operand")))
})

test_that("the counts of decimals have the C library's domain, -308 to 307", {
  # The unit of d decimals is the double that "1e-d" reads as where that is
  # a normal double; outside, the result is invalid, never a missing operand.
  x <- c(2.675, -1234.5678, 1e300, 5e-300)
  for (d in c(-308:-300, -22:22, 300:307)) {
    expect_identical(kav_round(x, d), kav_round(x, unit = as.numeric(paste0("1e", -d))), label = paste("digits", d))
  }
  r <- kav_round(1, c(-309, -308, 307, 308, 400, -2^40, Inf, -Inf), status = TRUE)
  expect_identical(r$status, c("invalid argument", "ok", "ok", rep("invalid argument", 5)))
  expect_true(all(is.na(r$result[-(2:3)])))
})

test_that("a second operand of length 0 is an error, a longer one's attributes are kept, as with base round", {
  for (call in list(function() kav_round(1.5, numeric(0)), function() kav_round(1.5, unit = numeric(0)),
                    function() kav_mod(1, numeric(0)), function() kav_trunc_len(1, integer(0)))) {
    expect_error(call(), "invalid second argument of length 0")
  }
  expect_error(round(1.5, numeric(0)), "invalid second argument of length 0")  # base R's own
  expect_identical(kav_round(numeric(0), 2), numeric(0))
  expect_identical(kav_round(1.234, c(a = 1, b = 2)), round(1.234, c(a = 1, b = 2)))
  expect_identical(kav_round(c(p = 1.25), unit = c(a = 0.1, b = 0.5)), c(a = 1.3, b = 1.5))
  expect_identical(kav_mod(7, c(p = 2, q = 4)), c(p = 1, q = 3))
  expect_identical(kav_trunc_len(pi, matrix(3:8, 2)), matrix(kav_trunc_len(pi, 3:8), 2))
  expect_identical(kav_round(1.5, unit = c(a = 1, b = 2), status = TRUE)$status, c(a = "ok", b = "ok"))
  # Of the same length, x's attributes, as base round keeps them.
  expect_identical(kav_round(c(p = 1.2345, q = 2.5), c(a = 1, b = 2)), round(c(p = 1.2345, q = 2.5), c(a = 1, b = 2)))
})

test_that("matrices, arrays, ts, table, AsIs and S4 numbers keep their attributes", {
  series <- ts(c(1.25, 2.5, 3.75), start = 2000)
  expect_identical(kav_floor(series), ts(c(1, 2, 3), start = 2000))
  expect_identical(kav_round(series, 1), ts(c(1.3, 2.5, 3.8), start = 2000))
  several <- ts(matrix(c(1.5, 2.5, 3.5, 4.5), 2), start = 2000)
  expect_identical(attributes(kav_ceil(several)), attributes(several))
  counts <- table(c("a", "a", "b"))
  expect_identical(kav_sqrt(counts), structure(sqrt(c(2, 1)), dim = dim(counts), dimnames = dimnames(counts),
                                               class = "table"))
  expect_identical(kav_round(I(c(2.675, 1.005)), 2), I(c(2.68, 1.01)))
  setClass("KavPrice", contains = "numeric", where = environment())
  price <- new("KavPrice", c(2.675, 1.005))
  rounded <- kav_round(price, 2)
  expect_true(isS4(rounded) && is(rounded, "KavPrice"))
  expect_identical(rounded@.Data, c(2.68, 1.01))
})

test_that("bit64::integer64 values are converted exactly, with a warning beyond 2^53", {
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  expect_identical(kav_round(i64(c(5, -7)), 1), c(5, -7))  # not the int64 bits read as doubles
  expect_identical(kav_floor(i64(c(5, -7, NA))), c(5, -7, NA))
  expect_identical(kav_mod(i64(17), i64(5)), 2)
  expect_identical(kav_round(2.675, unit = i64(1)), 3)
  expect_identical(kav_sqrt(i64(c(4, 9)), status = TRUE), list(result = c(2, 3), status = c("ok", "ok")))
  expect_warning(kav_abs(i64("9007199254740992")), NA)  # 2^53 itself is exact
  expect_warning(r <- kav_abs(i64(c("9007199254740993", "-9007199254740995"))),
                 "kav_abs(): `x` has 2 integer64 values beyond 2^53 in magnitude, taken as the nearest doubles",
                 fixed = TRUE)
  expect_identical(r, c(9007199254740992, 9007199254740996))
  expect_warning(kav_mod(1, i64("9223372036854775807")), "kav_mod(): `y` has 1 integer64 value beyond", fixed = TRUE)
})

test_that("a difftime keeps its units where x and the unit have the same units", {
  d <- as.difftime(c(2.675, 61.5), units = "secs")
  expect_identical(kav_round(d, 2), as.difftime(c(2.68, 61.5), units = "secs"))
  expect_identical(kav_round(d, unit = as.difftime(0.5, units = "secs")), as.difftime(c(2.5, 61.5), units = "secs"))
  expect_identical(kav_round(d, unit = 0.25), as.difftime(c(2.75, 61.5), units = "secs"))  # in x's units
  expect_identical(kav_round(d[1], unit = c(0.01, 0.1)), as.difftime(c(2.68, 2.7), units = "secs"))
  expect_identical(kav_floor(as.difftime(2.9999999999995, units = "mins")), as.difftime(3, units = "mins"))
  expect_identical(kav_abs(-d), d)
  expect_identical(kav_mod(as.difftime(7, units = "days"), as.difftime(3, units = "days")), as.difftime(1, units = "days"))
  expect_error(kav_round(d, unit = as.difftime(1, units = "mins")),
               "kav_round(): `unit` is in mins but `x` is in secs: give both in the same units", fixed = TRUE)
  expect_error(kav_sqrt(d), 'kav_sqrt(): `x` must be numeric (a double, integer or logical vector, matrix or array), not an object of class "difftime"', fixed = TRUE)
  expect_error(kav_trunc_len(d, 4), 'not an object of class "difftime"', fixed = TRUE)
  expect_error(kav_round(2.5, unit = as.difftime(1, units = "secs")),
               'kav_round(): `unit` must be numeric (a double, integer or logical vector, matrix or array), not an object of class "difftime"',
               fixed = TRUE)
})

test_that("a POSIXct time is rounded, floored and ceiled in seconds", {
  utc <- function(seconds) .POSIXct(seconds, tz = "UTC")
  t <- utc(1709288430.75)  # 2024-03-01 10:20:30.75 UTC
  expect_identical(kav_round(t, unit = 60), utc(1709288460))
  expect_identical(kav_round(t, unit = as.difftime(3600, units = "secs")), utc(1709287200))
  expect_identical(kav_round(t, 1), utc(1709288430.8))
  expect_identical(kav_floor(t), utc(1709288430))
  expect_identical(kav_ceil(t), utc(1709288431))
  expect_identical(kav_round(t, unit = c(1, 60)), utc(c(1709288431, 1709288460)))
  expect_error(kav_round(t, unit = as.difftime(1, units = "mins")),
               "kav_round(): `unit` is in mins but `x` counts in secs", fixed = TRUE)
  for (f in c("kav_snap", "kav_int", "kav_sqrt", "kav_abs")) {
    expect_error(get(f)(t), sprintf('%s(): `x` must be numeric', f), fixed = TRUE)
    expect_error(get(f)(t), 'not an object of class "POSIXct/POSIXt"', fixed = TRUE)
  }
})

test_that("every other class is refused, naming the function, the argument and the class", {
  day <- as.Date("2024-03-01")
  for (f in c("kav_sqrt", "kav_recip", "kav_floor", "kav_round")) {
    expect_error(get(f)(day), sprintf('%s(): `x` must be numeric', f), fixed = TRUE)
    expect_error(get(f)(day), 'not an object of class "Date"', fixed = TRUE)
  }
  expect_error(kav_mod(day, 7), 'kav_mod(): `x` must be numeric', fixed = TRUE)
  expect_error(kav_mod(7, day), 'kav_mod(): `y` must be numeric (a double, integer or logical vector, matrix or array), not an object of class "Date"', fixed = TRUE)
  expect_error(kav_round(1, unit = factor(1)), "kav_round(): `unit` must be numeric", fixed = TRUE)
  expect_error(kav_round(1, unit = factor(1)), "not a factor", fixed = TRUE)
  expect_error(kav_round(1, day), 'kav_round(): `digits` must be numeric', fixed = TRUE)
  skip_if_not_installed("units")
  area <- units::set_units(4, "m^2")
  expect_error(kav_sqrt(area), 'kav_sqrt(): `x` must be numeric', fixed = TRUE)
  expect_error(kav_sqrt(area), 'not an object of class "units"', fixed = TRUE)
  expect_error(kav_round(units::set_units(2.675, "m"), unit = units::set_units(1, "cm")),
               'kav_round(): `x` must be numeric', fixed = TRUE)
  expect_error(kav_round(2.675, unit = units::set_units(1, "cm")), 'kav_round(): `unit` must be numeric', fixed = TRUE)
})
