# Copies the case data (SOURCE/conformance, SOURCE/worst: their *.cases
# files) to DEST, where kavhost in the build tree finds it as it finds it
# installed, and writes OUT, a header with the number of cases the files
# hold (their lines that begin, after blanks, with a function's name; any
# other line that is not a comment or blank does not read and fails
# kavhost --verify). STAMP is touched last; OUT is left as it is when the
# count has not changed.
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
file(REMOVE_RECURSE "${DEST}")
set(count 0)
foreach(folder conformance worst)
    file(GLOB files "${SOURCE}/${folder}/*.cases")
    file(COPY ${files} DESTINATION "${DEST}/${folder}")
    foreach(file IN LISTS files)
        file(READ "${file}" text)
        string(REGEX MATCHALL "\n[ \t]*[a-z]" starts "\n${text}")
        list(LENGTH starts n)
        math(EXPR count "${count} + ${n}")
    endforeach()
endforeach()
kav_write_if_changed("${OUT}"
    "// Generated when kavhost is built: the number of cases it was built with.\n#pragma once\n#define KAV_BUILT_CASES ${count}\n")
file(TOUCH "${STAMP}")
