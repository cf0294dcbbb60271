# cmake -DROOT=source-folder -P CheckFileNames.cmake
# No two files of the source tree have paths that differ only in letter case: such a pair cannot
# live side by side on a case-insensitive file system, and one is easily taken for the other.
file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/src/* ${ROOT}/tests/* ${ROOT}/tools/* ${ROOT}/bench/*
     ${ROOT}/fuzz/* ${ROOT}/resources/* ${ROOT}/docs/* ${ROOT}/scripts/* ${ROOT}/cmake/*)
set(seen "")
set(clashes "")
foreach(file ${files})
    string(TOLOWER "${file}" folded)
    list(FIND seen "${folded}" at)
    if(at GREATER -1)
        string(APPEND clashes "\n${file}")
    endif()
    list(APPEND seen "${folded}")
endforeach()
if(clashes)
    message(FATAL_ERROR "file names that differ only in letter case:${clashes}")
endif()
