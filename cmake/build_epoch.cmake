# The build time written into the DLL's image information (build_date) and
# its version resource, in seconds since 1970-01-01 UTC: fixed, so that two
# builds of the same sources give the same bytes. 971098901 is "Oct  9 2000".
set(KAV_BUILD_EPOCH 971098901 CACHE STRING "Build time, seconds since 1970-01-01 UTC: build date and file version")
