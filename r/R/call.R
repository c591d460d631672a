# The R side of every function: its operands checked and taken as doubles,
# the recycling warning, then the registered routine.

.kav_describe <- function(x) {
  if (is.null(x)) "NULL"
  else if (is.data.frame(x)) "a data frame (apply the function to its columns)"
  else if (is.factor(x)) "a factor"
  else if (is.list(x)) "a list"
  else if (is.character(x)) "a character vector"
  else if (is.complex(x)) "a complex vector"
  else paste0("an object of type ", typeof(x))
}

# x as a double vector with its attributes, or an error naming the function
# and the argument.
.kav_numeric <- function(x, fn, arg) {
  if (is.double(x)) return(x)
  if ((is.integer(x) || is.logical(x)) && !is.factor(x)) {
    storage.mode(x) <- "double"
    return(x)
  }
  stop(sprintf("%s(): `%s` must be numeric (a double, integer or logical vector, matrix or array), not %s",
               fn, arg, .kav_describe(x)), call. = FALSE)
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
