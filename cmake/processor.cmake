# KAV_PROCESSOR: the processor family the build is for (x86_64 or aarch64),
# from CMAKE_SYSTEM_PROCESSOR (the toolchain file's, in a cross build).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(KAV_PROCESSOR x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(KAV_PROCESSOR aarch64)
else()
    message(FATAL_ERROR "kavwumod builds on x86-64 and aarch64, not ${CMAKE_SYSTEM_PROCESSOR}")
endif()
