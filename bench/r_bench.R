# The R package against base R on the same doubles, in one run:
# kav_round(x, 2) against round(x, 2), kav_floor(x) against floor(x), and
# the other tolerant integer functions beside their base counterparts.
#
#   Rscript bench/r_bench.R [--lib=PATH] [--n=N] [--repeat=R] [--seed=S]
#
# --lib: a library holding the installed package (default: R's own);
# --n: the number of doubles (default 10^7); --repeat: repetitions, the best
# counting (default 5); --seed (default 20261215). `cmake --build build
# --target r_bench` installs the package into build/tests/r/bench/library and
# runs this. Each repetition runs every contender once, starting at another
# one each time, so that none always pays for the memory the one before
# left; each is timed with system.time after a gc(). The figure is the
# processor time (user and system) of the best repetition: on a shared
# machine the elapsed time also counts the time other programs ran; it is
# shown beside.
args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub("^[^=]*=", "", hit[length(hit)]) else default
}
lib <- option("lib", NULL)
n <- as.numeric(option("n", 1e7))
repeats <- as.integer(option("repeat", 5))
seed <- as.integer(option("seed", 20261215))
if (!is.null(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(kavwumod))

# Mixed doubles, as the other benchmarks use: both signs, magnitudes from
# 1E-3 to 1E6, values within 1E-13 of integers and of halves, integers,
# decimals with two or three places.
set.seed(seed)
kind <- sample.int(5L, n, replace = TRUE)
magnitude <- 10^runif(n, -3, 6)
x <- ifelse(kind == 1L, magnitude,
     ifelse(kind == 2L, round(magnitude) + runif(n, -1e-13, 1e-13),
     ifelse(kind == 3L, round(magnitude) + 0.5 + runif(n, -1e-13, 1e-13),
     ifelse(kind == 4L, round(magnitude), round(magnitude, sample(2:3, n, replace = TRUE))))))
x <- x * sample(c(-1, 1), n, replace = TRUE)
rm(kind, magnitude)

contenders <- list(
  "round(x, 2)" = function() round(x, 2),
  "kav_round(x, 2)" = function() kav_round(x, 2),
  "kav_round(x, unit = 0.01)" = function() kav_round(x, unit = 0.01),
  "kav_round(x, unit = 0.05)" = function() kav_round(x, unit = 0.05),
  "floor(x)" = function() floor(x),
  "kav_floor(x)" = function() kav_floor(x),
  "ceiling(x)" = function() ceiling(x),
  "kav_ceil(x)" = function() kav_ceil(x),
  "trunc(x)" = function() trunc(x),
  "kav_int(x)" = function() kav_int(x)
)
best <- setNames(rep(Inf, length(contenders)), names(contenders))
elapsed <- best
for (r in seq_len(repeats)) {
  order <- (seq_along(contenders) + r - 2L) %% length(contenders) + 1L
  for (k in order) {
    invisible(gc())
    t <- system.time(result <- contenders[[k]]())
    cpu <- t[["user.self"]] + t[["sys.self"]]
    if (cpu < best[k]) {
      best[k] <- cpu
      elapsed[k] <- t[["elapsed"]]
    }
    rm(result)
  }
}

cat(sprintf("%s, R %s, kavwumod %s; %g doubles, best of %d, seed %d\n",
            sub("^\\s+", "", system("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2", intern = TRUE)),
            getRversion(), packageVersion("kavwumod"), n, repeats, seed))
base_of <- c("kav_round(x, 2)" = "round(x, 2)", "kav_round(x, unit = 0.01)" = "round(x, 2)",
             "kav_round(x, unit = 0.05)" = "round(x, 2)", "kav_floor(x)" = "floor(x)", "kav_ceil(x)" = "ceiling(x)",
             "kav_int(x)" = "trunc(x)")
cat("| call | processor seconds | ns per value | vs base R | elapsed seconds |\n|---|---:|---:|---:|---:|\n")
for (name in names(best)) {
  ratio <- if (name %in% names(base_of)) sprintf("%.2fx", best[[name]] / best[[base_of[[name]]]]) else ""
  cat(sprintf("| `%s` | %.3f | %.2f | %s | %.3f |\n", name, best[[name]], best[[name]] / n * 1e9, ratio,
              elapsed[[name]]))
}
