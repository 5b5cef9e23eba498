# q7265_add_qtest(<name> SOURCES <files...> LIBRARIES <targets...>)
#
# A Qt Test program registered with CTest. Tests run on the offscreen
# platform so that the suite needs no display, and stay out of bin/ so that
# only the programs a user runs are there. Each has a home folder of its
# own: the windows keep their settings and history under it, and tests that
# ctest runs side by side must not read each other's. Being outside bin/,
# they are told where the network link module is.
function(q7265_add_qtest name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES")
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBRARIES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    add_test(NAME ${name} COMMAND ${name})
    set(home ${CMAKE_CURRENT_BINARY_DIR}/home/${name})
    file(MAKE_DIRECTORY ${home})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};Q7265_MODULE_DIR=${Q7265_PRIVATE_LIB_BUILD_DIR}")
endfunction()
