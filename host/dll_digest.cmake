# Writes OUT, a header that records the SHA-256 of DLL as built, for kavhost
# to check its default library against; the header is left as it is when the
# digest has not changed.
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
file(SHA256 "${DLL}" digest)
kav_write_if_changed("${OUT}"
    "// Generated when kavhost is built: the SHA-256 of its default library.\n#pragma once\n#define KAV_DEFAULT_DLL_SHA256 \"${digest}\"\n")
