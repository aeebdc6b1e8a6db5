include(HcSubdirs)

# hc_add_test(name SOURCES ... [LIBS ...] [LABELS gui slow ...] [TIMEOUT s])
# A Qt Test binary in build/bin, registered with CTest. The test-support objects linked into it
# give it a private HOME, XDG folders, offscreen platform, TZ and locale before Qt starts.
function(hc_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE hc_test_env Qt6::Test ${T_LIBS})
    target_compile_definitions(${name} PRIVATE
        HC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" HC_BINARY_DIR="${CMAKE_BINARY_DIR}" HC_PYTHON="${HC_PYTHON}")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
