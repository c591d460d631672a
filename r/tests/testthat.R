library(testthat)
library(kavwumod)

test_check("kavwumod")
