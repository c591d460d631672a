# Writes OUT, a header that records the SHA-256 of DLL as built, for kavhost
# to check its default library against; the header is left as it is when the
# digest has not changed.
file(SHA256 "${DLL}" digest)
set(text "// Generated when kavhost is built: the SHA-256 of its default library.\n#pragma once\n#define KAV_DEFAULT_DLL_SHA256 \"${digest}\"\n")
set(old "")
if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUT}" "${text}")
endif()
