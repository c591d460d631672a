# R's conventions: names, attributes, recycling, missing values, statuses,
# refused input.

test_that("the functions are those the description names for R, and mask nothing of base R", {
  exports <- getNamespaceExports("kavwumod")
  r <- kav_functions()$r
  expect_setequal(exports, r[nzchar(r)])
  expect_true(all(startsWith(exports, "kav_")))
  expect_false(any(exports %in% ls(baseenv())))
})

test_that("the examples of table validation give the expected digit", {
  m <- mean(c(2.64, -3.20, -2.88, 2.95))
  expect_identical(sprintf("%.17g", m), "-0.12249999999999994")
  expect_identical(kav_round(m, 3), -0.123)
  expect_identical(kav_round(m, unit = 0.001), -0.123)
  expect_identical(round(m, 3), -0.122)  # base R: what the table must not show
  expect_identical(kav_round(2.675, 2), 2.68)
  expect_identical(kav_round(1.005, unit = 0.01), 1.01)
  expect_identical(kav_round(1.005, digits = 2), 1.01)
  expect_identical(kav_floor(0.29 * 100), 29)
})

test_that("digits name the double nearest 10^-digits, and no unit rounds to an integer", {
  x <- c(2.675, 1234.5678, -0.0449999, 12345.5)
  for (d in -3:6) expect_identical(kav_round(x, digits = d), kav_round(x, unit = as.numeric(paste0("1e", -d))))
  expect_identical(kav_round(x, digits = 0:3), kav_round(x, unit = c(1, 0.1, 0.01, 0.001)))
  expect_identical(kav_round(x), kav_round(x, unit = 1))
  expect_identical(kav_round(x), kav_round(x, 0))
  expect_identical(kav_round(c(0.5, -0.5, 1.5, 2.5)), c(1, -1, 2, 3))
  expect_identical(kav_round(2.675, digits = NA), NA_real_)
  expect_error(kav_round(1, digits = 1.5), "kav_round\\(\\): `digits` counts decimals and must be whole numbers")
  expect_error(kav_round(1, digits = 1, unit = 0.1), "kav_round\\(\\): give `digits` or `unit`, not both")
})

test_that("names, dim, dimnames and other attributes are kept as base round keeps them", {
  m <- matrix(c(1.25, 2.5, 3.75, 4.125), 2, dimnames = list(c("r1", "r2"), c("A", "B")))
  expect_identical(attributes(kav_round(m, unit = 0.5)), attributes(round(m, 1)))
  expect_identical(kav_round(m, unit = 0.5), structure(c(1.5, 2.5, 4, 4), dim = c(2L, 2L), dimnames = dimnames(m)))
  a <- array(seq(0.5, 12, by = 0.5), c(2, 3, 4))
  expect_identical(attributes(kav_floor(a)), attributes(floor(a)))
  x <- structure(c(a = 1.26, b = 2.5), myattr = "z")
  expect_identical(attributes(kav_round(x, 1)), attributes(round(x, 1)))
  expect_identical(attributes(kav_mod(x, 2)), attributes(x))
  expect_identical(names(kav_trunc_len(c(p = pi), 4)), "p")
  # A longer second operand: the result has its length and, as with base
  # round, its attributes, none of x's.
  expect_identical(attributes(kav_round(c(a = 1.5), unit = c(1, 0.5))), attributes(round(c(a = 1.5), 1:2)))
  expect_identical(attributes(kav_round(c(a = 1.5), 1:2)), attributes(round(c(a = 1.5), 1:2)))
  # The statuses keep x's shape and names.
  s <- kav_sqrt(m - 2, status = TRUE)
  expect_identical(dim(s$status), dim(m))
  expect_identical(dimnames(s$status), dimnames(m))
  expect_identical(s$status[, "A"], c(r1 = "invalid argument", r2 = "ok"))
})

test_that("a second operand recycles as arithmetic recycles, with its warning", {
  expect_identical(kav_round(c(1.25, 2.5, 3.75, 4.125), unit = c(0.5, 1)), c(1.5, 3, 4, 4))
  expect_identical(kav_round(2.675, c(2, 1, 0)), c(2.68, 2.7, 3))
  expect_warning(r <- kav_mod(c(5, 7, 9), c(2, 4)), "longer object length is not a multiple of shorter object length")
  expect_identical(r, c(1, 3, 1))
  expect_warning(kav_trunc_len(pi, c(3, 4)), NA)
  expect_identical(kav_round(numeric(0), unit = 0.01), numeric(0))
  expect_identical(kav_mod(numeric(0), 1:3), numeric(0))
  # Long runs of short operands, either way round, against each value alone.
  one <- function(f, x, y) vapply(seq_along(x), function(i) f(x[i], y[i]), 0)
  x <- seq(-40, 40, length.out = 5001) + 0.005
  for (ny in c(1L, 2L, 7L, 1023L, 1024L, 1025L, 3000L)) {
    y <- rep_len(c(0.01, 0.05, 0.5, 3, 0.001, 2.5, 7), ny)
    n <- max(length(x), ny)
    to_unit <- function(x, y) kav_round(x, unit = y)
    expect_identical(suppressWarnings(to_unit(x, y)), one(to_unit, rep_len(x, n), rep_len(y, n)),
                     label = paste("kav_round with", ny, "units"))
    expect_identical(suppressWarnings(kav_mod(y, x)), one(kav_mod, rep_len(y, n), rep_len(x, n)),
                     label = paste("kav_mod of", ny, "values"))
  }
})

test_that("NA, NaN and infinities are missing; missing and rejected results are NA_real_", {
  special <- c(NA, NaN, Inf, -Inf)
  for (f in list(kav_abs, kav_ceil, kav_floor, kav_snap, kav_int, kav_recip, kav_sign, kav_sqrt, kav_round)) {
    r <- f(c(special, 1), status = TRUE)
    expect_identical(bits_hex(r$result[1:4]), rep(NA_BITS, 4))
    expect_false(any(is.nan(r$result)))
    expect_identical(r$status, c(rep("missing operand", 4), "ok"))
  }
  r <- kav_round(2.5, unit = c(special, 0, -1, 5e-324, 1), status = TRUE)
  expect_identical(bits_hex(r$result[1:7]), rep(NA_BITS, 7))
  expect_identical(r$status, c(rep("missing operand", 4), rep("invalid argument", 3), "ok"))
  expect_identical(kav_mod(1, 0, status = TRUE), list(result = NA_real_, status = "invalid argument"))
  expect_identical(kav_trunc_len(1, c(2, 9, NA, 3.5, 8, 8.5), status = TRUE)$status,
                   c(rep("invalid argument", 3), "ok", "ok", "invalid argument"))
  expect_identical(kav_sqrt(-1), NA_real_)
  expect_identical(kav_floor(c(1.5, NA_integer_)), c(1, NA))
  expect_identical(kav_floor(NA), NA_real_)
  # A long vector with missing values among the others (the vector forms).
  x <- rep(c(1.5, NA, -2.5, NaN, Inf, 3), 100)
  expect_identical(is.na(kav_floor(x)), !is.finite(x))
  expect_identical(is.na(kav_round(x, 2)), !is.finite(x))
})

test_that("integers and logicals are taken as doubles", {
  expect_identical(kav_floor(1:3), c(1, 2, 3))
  expect_identical(kav_abs(c(TRUE, FALSE, NA)), c(1, 0, NA))
  expect_identical(kav_round(matrix(1:4, 2), unit = 2L), matrix(c(2, 2, 4, 4), 2))
  expect_identical(kav_round(c(TRUE, FALSE), 1L), c(1, 0))
  expect_identical(kav_mod(7L, 2L), 1)
  expect_identical(kav_trunc_len(1L, 3L), 1)
})

test_that("character, complex, lists, data frames, factors and NULL are refused, naming the function and argument", {
  bad <- list("a", 1i, list(1), data.frame(a = 1), factor("1"), NULL)
  kinds <- c("a character vector", "a complex vector", "a list", "a data frame", "a factor", "NULL")
  for (k in seq_along(bad)) {
    expect_error(kav_sqrt(bad[[k]]), paste0("kav_sqrt(): `x` must be numeric (a double, integer or logical vector, matrix or array), not ", kinds[k]), fixed = TRUE)
    expect_error(kav_floor(bad[[k]]), paste0("kav_floor(): `x` must be numeric (a double, integer or logical vector, matrix or array, or a difftime or a POSIXct time), not ", kinds[k]), fixed = TRUE)
    expect_error(kav_round(bad[[k]], 1), "kav_round(): `x` must be numeric", fixed = TRUE)
    expect_error(kav_round(1, unit = bad[[k]]), "kav_round(): `unit` must be numeric", fixed = TRUE)
    expect_error(kav_round(1, bad[[k]]), "kav_round(): `digits` must be numeric", fixed = TRUE)
    expect_error(kav_mod(1, bad[[k]]), "kav_mod(): `y` must be numeric", fixed = TRUE)
    expect_error(kav_trunc_len(1, bad[[k]]), "kav_trunc_len(): `length` must be numeric", fixed = TRUE)
  }
  expect_error(kav_sqrt(2, status = NA), "kav_sqrt(): `status` must be TRUE or FALSE", fixed = TRUE)
  expect_error(kav_mod(2, 1, status = "yes"), "kav_mod(): `status` must be TRUE or FALSE", fixed = TRUE)
})

test_that("vectors longer than a chunk give what their parts give", {
  x <- .Call(kavwumod:::C_kav_random_operands, "chunks", 1, 2^21 + 77, FALSE)[[1]]
  parts <- split(seq_along(x), cut(seq_along(x), 5))
  expect_identical(kav_floor(x), unsplit(lapply(parts, function(i) kav_floor(x[i])), cut(seq_along(x), 5)))
  r <- kav_round(x, unit = 0.01, status = TRUE)
  expect_identical(r$result[2^20 + 1:1000], kav_round(x[2^20 + 1:1000], unit = 0.01))
  expect_identical(r$status[2^21 + 1:77], kav_round(x[2^21 + 1:77], unit = 0.01, status = TRUE)$status)
})

test_that("data frame columns through base transform and dplyr::mutate", {
  df <- data.frame(group = c("a", "a", "b", "b"), value = c(2.675, 1.005, mean(c(2.64, -3.20, -2.88, 2.95)), 0.29 * 100))
  want <- c(2.68, 1.01, -0.12, 29)
  got <- transform(df, r = kav_round(value, 2), f = kav_floor(value))
  expect_identical(got$r, want)
  expect_identical(got$f, c(2, 1, -1, 29))
  skip_if_not_installed("dplyr")
  got <- dplyr::mutate(df, r = kav_round(value, 2), s = kav_round(value, digits = 3, status = TRUE)$status)
  expect_identical(got$r, want)
  expect_identical(got$s, rep("ok", 4))
  grouped <- dplyr::mutate(dplyr::group_by(df, group), m = kav_round(mean(value), 3))
  expect_identical(grouped$m, rep(c(1.84, kav_round(mean(df$value[3:4]), unit = 0.001)), each = 2))
})

test_that("the columns run the row of variants that KAV_FORMS forces", {
  row <- .Call(kavwumod:::C_kav_column_row)
  forced <- Sys.getenv("KAV_FORMS")
  message("columns in the row ", row, if (nzchar(forced)) paste0(", forced by KAV_FORMS=", forced))
  expect_true(nzchar(row))
  if (nzchar(forced)) expect_identical(row, forced)
})
