#!/usr/bin/env bash
# The SQLite extension through R's RSQLite, which carries a SQLite of its
# own: loaded with load_extension() on a connection made with
# loadable.extensions = TRUE, the operands bound as parameters.
#
#   sqlite_r.sh EXTENSION
#
# Skipped (exit 77) where R or RSQLite is not installed.
set -euo pipefail
extension=$1
command -v Rscript >/dev/null || { echo "skipped: no Rscript"; exit 77; }
Rscript -e 'if (!requireNamespace("RSQLite", quietly = TRUE)) quit(status = 77)' || {
    status=$?
    [ "$status" = 77 ] && echo "skipped: no RSQLite (r-cran-rsqlite)"
    exit "$status"
}
KAV_EXTENSION=$extension Rscript --vanilla - <<'R'
con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:", loadable.extensions = TRUE)
invisible(DBI::dbGetQuery(con, sprintf("SELECT load_extension('%s')", Sys.getenv("KAV_EXTENSION"))))
get <- function(sql, ...) DBI::dbGetQuery(con, sql, params = list(...))[[1]]
checks <- list(
  list(get("SELECT kav_round(?, ?)", 2.675, 0.01), 2.68),
  list(get("SELECT kav_round(?, ?)", 1.005, 0.01), 1.01),
  list(get("SELECT kav_round(?, ?)", -0.12249999999999994, 0.001), -0.123),
  list(get("SELECT kav_round(?, ?)", 2.675, 0.05), 2.7),
  list(get("SELECT kav_round(?, ?)", NA_real_, 0.01), NA_real_),
  list(get("SELECT kav_round_decimals(?, ?)", 2.675, 2L), 2.68),
  list(get("SELECT kav_sqrt(?)", -1), NA_real_),
  list(get("SELECT kav_ceil(?)", 0), -0),
  list(get("SELECT kav_round(?, ?)", 2.675, 2L), 2)
)
failed <- 0L
for (k in checks) {
  same <- if (is.na(k[[2]])) is.na(k[[1]]) else identical(k[[1]], k[[2]]) && 1 / k[[1]] == 1 / k[[2]]
  if (!same) { failed <- failed + 1L; cat("FAILED: got", format(k[[1]], digits = 17), "not", k[[2]], "\n") }
}
cat(sprintf("RSQLite %s (SQLite %s): %d examples\n", packageVersion("RSQLite"),
            DBI::dbGetQuery(con, "SELECT sqlite_version()")[[1]], length(checks)))
cat(sprintf("%d passed, %d failed\n", length(checks) - failed, failed))
DBI::dbDisconnect(con)
quit(status = if (failed > 0L) 1L else 0L)
R
