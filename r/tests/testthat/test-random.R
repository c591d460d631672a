# Agreement with the C library on random operands: tools/generate.sh drew the
# operands the package draws here (src/operands.h) and computed the results
# with the library's functions of one value, built with the library's own
# options; the package computes them with its column forms (the vector forms
# included), built with R's flags. Only the digests of the expected results
# (and the first few in full, to show where a difference starts) travel in
# the package.

variants <- utils::read.delim(data_path("random.tsv"), quote = "", colClasses = "character")
seed <- unique(variants$seed)
count <- unique(variants$count)
cat(sprintf("Random agreement with the C library: seed %s, %s operands in each of %d variants\n",
            paste(seed, collapse = ","), paste(count, collapse = ","), nrow(variants)))

md5_of <- function(v, size) {
  file <- tempfile()
  on.exit(unlink(file))
  writeBin(v, file, size = size, endian = "little")
  unname(tools::md5sum(file))
}

test_that(sprintf("every function agrees with the C library on %s random operands (seed %s)", count, seed), {
  expect_length(seed, 1L)
  functions <- kav_functions()
  # Every function of the list, and each way of giving a second operand.
  expect_setequal(unique(variants$function.), functions$name)
  two <- variants$function. %in% functions$name[functions$operands == 2L]
  expect_true("each" %in% variants$second[two] && all(variants$second[!two] == "none"))
  for (i in seq_len(nrow(variants))) {
    v <- variants[i, ]
    ops <- .Call(kavwumod:::C_kav_random_operands, v$variant, as.numeric(v$seed), as.numeric(v$count),
                 v$second == "each")
    y <- switch(v$second, none = NULL, each = ops[[2]], hex_double(v$second))
    got <- kav_call(v$function., ops[[1]], y)
    head_want <- strsplit(v$head, ",", fixed = TRUE)[[1]]
    expect_identical(bits_hex(got$result[seq_along(head_want)]), head_want, label = paste(v$variant, "first results"))
    expect_identical(md5_of(got$result, 8L), v$result_md5, label = paste(v$variant, "results"))
    expect_identical(md5_of(match(got$status, STATUS_NAMES) - 1L, 4L), v$status_md5,
                     label = paste(v$variant, "statuses"))
  }
})
