# The case files (data/cases: the conformance tables and the worst cases)
# through the R functions: every case alone, all the cases of a function in
# one long vector (so that the vector forms see each case beside the others),
# and each case of two operands repeated in a long vector with one second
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

# The cases of one file (the format of cases/README.md):
#   FUNCTION X Y COUNT FLAGS -> RESULT STATUS FLAGS_AFTER [cw=...] [y=unreadable]  # NAME
read_cases <- function(file) {
  text <- readLines(file)
  words <- trimws(sub("#.*$", "", text))
  keep <- nzchar(words)
  name <- ifelse(grepl("#", text), trimws(sub("^[^#]*#", "", text)), "")
  where <- paste0(basename(dirname(file)), "/", basename(file), ":", seq_along(text),
                  ifelse(nzchar(name), paste0(" (", name, ")"), ""))[keep]
  f <- strsplit(words[keep], "[[:space:]]+")
  field <- function(k) vapply(f, function(w) if (length(w) >= k) w[k] else "", "")
  hex <- function(w, digits) grepl(paste0("^[0-9A-Fa-f]{1,", digits, "}$"), w)
  extra <- vapply(f, function(w) all(w[-(1:9)] %in% c("cw=same", "cw=nearest", "y=unreadable")) &&
                    !anyDuplicated(w[-(1:9)]), TRUE)
  reads <- hex(field(2L), 16L) & hex(field(3L), 16L) & grepl("^[-+]?[0-9]+$", field(4L)) & hex(field(5L), 2L) &
    field(6L) == "->" & (field(7L) == "missing" | hex(field(7L), 16L)) & hex(field(8L), 8L) & hex(field(9L), 2L) &
    extra
  expect_true(all(reads), label = paste("every case of", file, "reads:", paste(where[!reads], collapse = ", ")))
  data.frame(where = where, fn = field(1L), x = field(2L), y = field(3L), count = as.integer(field(4L)),
             result = field(7L), status = field(8L), stringsAsFactors = FALSE)
}

# The library's counterpart of each host call: the function of its slot with
# the call's argument count (rounding with one argument is round1), or its
# slot's function of one operand whatever the count; none for another count.
calls_of <- function(cs) {
  functions <- kav_functions()
  slot <- functions$slot[match(cs$fn, functions$name)]
  expect_false(anyNA(slot), label = paste("functions of", paste(unique(cs$fn[is.na(slot)]), collapse = ", ")))
  by_count <- match(paste(slot, cs$count), paste(functions$slot, functions$operands))
  one <- functions$slot[functions$operands == 1L & !functions$slot %in% functions$slot[functions$operands == 2L]]
  row <- ifelse(is.na(by_count) & slot %in% one, match(slot, functions$slot), by_count)
  keep <- !is.na(row)
  info <- functions[row[keep], ]
  cs <- cs[keep, ]
  data.frame(name = cs$where, fn = info$name, x = cs$x, y = ifelse(info$operands == 1L, "-", cs$y),
             result = cs$result, status_name = unname(STATUS_OF_CODE[as.character(strtoi(cs$status, 16L))]),
             stringsAsFactors = FALSE)
}

for (part in c("conformance", "worst")) {
  test_that(paste("the case files of", part, "give their results and statuses"), {
    files <- list.files(data_path("cases", part), pattern = "[.]cases$", full.names = TRUE)
    expect_gt(length(files), 0)
    for (file in files) {
      calls <- calls_of(read_cases(file))
      expect_gt(nrow(calls), 0)
      expect_calls(calls)
    }
  })
}
