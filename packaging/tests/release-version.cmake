# The newest release that the AppStream metainfo and the Debian changelog
# name must be the version the programs are built as; otherwise a software
# centre and dpkg tell of a release other than the one installed.
# cmake -DVERSION=... -DPACKAGE=... -DMETAINFO=... -DCHANGELOG=... -P release-version.cmake

# file | pattern whose first match holds the newest release's version
set(cases
    "${METAINFO}|<release[^>]* version=\"([^\"]+)\""
    "${CHANGELOG}|^${PACKAGE} \\(([^)-]+)-[0-9]+\\) ")

set(failed FALSE)
foreach(case IN LISTS cases)
    string(FIND "${case}" "|" bar)
    string(SUBSTRING "${case}" 0 ${bar} file)
    math(EXPR from "${bar} + 1")
    string(SUBSTRING "${case}" ${from} -1 pattern)
    file(READ "${file}" text)
    if(NOT text MATCHES "${pattern}")
        message(SEND_ERROR "${file}: no release entry found")
        set(failed TRUE)
    elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
        message(SEND_ERROR "${file}: newest release is ${CMAKE_MATCH_1}, the build is ${VERSION}")
        set(failed TRUE)
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "release entries out of step with the project version")
endif()
