# The shared conformance tables and the worst-case files through the R
# functions: every case alone, all the cases of a function in one long
# vector (so that the vector forms see each case beside the others), and
# each case of two operands repeated in a long vector with one second
# operand for all.

expect_calls <- function(calls) {
  for (fn in unique(calls$fn)) {
    cs <- calls[calls$fn == fn, ]
    x <- hex_double(cs$x)
    y <- if (all(cs$y == "-")) NULL else hex_double(cs$y)
    want <- ifelse(cs$result == "missing", NA_BITS, cs$result)
    for (i in seq_len(nrow(cs))) {
      got <- kav_call(fn, x[i], if (is.null(y)) NULL else y[i])
      expect_identical(bits_hex(got$result), want[i], label = paste(cs$name[i], "result"))
      expect_identical(got$status, cs$status_name[i], label = paste(cs$name[i], "status"))
      if (!is.null(y)) {
        long <- kav_call(fn, rep(x[i], 70L), y[i])
        expect_identical(unique(bits_hex(long$result)), want[i], label = paste(cs$name[i], "with one y for all"))
      }
    }
    times <- ceiling(300 / nrow(cs))
    all <- kav_call(fn, rep(x, times), if (is.null(y)) NULL else rep(y, times))
    expect_identical(bits_hex(all$result), rep(want, times), label = paste(fn, "in one vector"))
    expect_identical(all$status, rep(cs$status_name, times), label = paste(fn, "statuses in one vector"))
  }
}

test_that("the conformance tables give their results and statuses", {
  cases <- utils::read.delim(data_path("cases.tsv"), header = FALSE, quote = "", colClasses = "character",
                             col.names = c("name", "fn", "x", "y", "result", "status"))
  expect_gt(nrow(cases), 0)
  cases$status_name <- unname(STATUS_OF_CODE[cases$status])
  expect_calls(cases)
})

read_worst_cases <- function(file) {
  lines <- sub("#.*$", "", readLines(file))
  lines <- trimws(lines[grepl("[^[:space:]]", lines)])
  f <- strsplit(lines, "[[:space:]]+")
  field <- function(k) vapply(f, `[`, "", k)
  data.frame(where = paste(basename(file), seq_along(lines)), slot = as.integer(field(1L)),
             x = field(2L), y = field(3L), count = as.integer(field(4L)), arrow = field(6L),
             result = field(7L), status = field(8L), stringsAsFactors = FALSE)
}

test_that("the worst-case files give their results and statuses", {
  files <- list.files(data_path("worst_cases"), pattern = "[.]wc$", full.names = TRUE)
  expect_gt(length(files), 0)
  functions <- kav_functions()
  for (file in files) {
    wc <- read_worst_cases(file)
    expect_true(all(wc$arrow == "->"), label = paste(basename(file), "reads"))
    # The library's counterpart of each host call: the function of its slot
    # with the call's argument count (rounding with one argument is round1),
    # or its slot's function of one operand whatever the count; none for
    # another count.
    by_count <- match(paste(wc$slot, wc$count), paste(functions$slot, functions$operands))
    value <- match(wc$slot, functions$slot[functions$operands == 1L & !functions$slot %in% functions$slot[functions$operands == 2L]])
    row <- ifelse(is.na(by_count) & !is.na(value), match(wc$slot, functions$slot), by_count)
    keep <- !is.na(row)
    info <- functions[row[keep], ]
    wc <- wc[keep, ]
    calls <- data.frame(name = wc$where, fn = info$name, x = wc$x, y = ifelse(info$operands == 1L, "-", wc$y),
                        result = wc$result,
                        status_name = unname(STATUS_OF_CODE[as.character(strtoi(wc$status, 16L))]),
                        stringsAsFactors = FALSE)
    expect_calls(calls)
  }
})
