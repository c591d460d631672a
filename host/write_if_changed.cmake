# kav_write_if_changed(PATH TEXT): writes TEXT to PATH, leaving the file as it
# is (and what depends on it unbuilt) when it already holds TEXT. For the
# scripts that record a fact of the build in a header.
function(kav_write_if_changed path text)
    set(old "")
    if(EXISTS "${path}")
        file(READ "${path}" old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE "${path}" "${text}")
    endif()
endfunction()
