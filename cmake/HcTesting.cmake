include(HcSubdirs)
include(HcPrecompiled)

# Under the address sanitizer every test also loads libjpeg from the start. Qt loads it with its
# JPEG image plugin and unloads it at exit; GCC 12's LeakSanitizer then still scans the thread-local
# block the library had, faults in its tracer and the exit leak check never runs. Loaded from the
# start, its block is part of the static thread-local area and stays.
if(HC_SANITIZE STREQUAL "address")
    find_library(HC_LIBJPEG_RUNTIME NAMES libjpeg.so.62)
endif()

# Tests run moc through a wrapper that drops the include paths (see cmake/hc-test-moc.in). Their
# classes declare slots without arguments or with types moc knows, so its output is the same.
get_target_property(HC_QT_MOC Qt6::moc LOCATION)
configure_file(${CMAKE_CURRENT_LIST_DIR}/hc-test-moc.in ${CMAKE_BINARY_DIR}/hc-test-moc @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# hc_test_compile_settings(target): the macros every test compiles with. QFINDTESTDATA is not used:
# without its per-folder paths all tests of a kind share one precompiled header.
function(hc_test_compile_settings target)
    target_compile_definitions(${target} PRIVATE
        HC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" HC_BINARY_DIR="${CMAKE_BINARY_DIR}" HC_PYTHON="${HC_PYTHON}")
    target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
endfunction()

# hc_add_test(name SOURCES ... [LIBS ...] [LABELS gui slow ...] [TIMEOUT s] [WEB_PAGES])
# A Qt Test binary in build/bin, registered with CTest. The test-support objects linked into it
# give it a private HOME, XDG folders, offscreen platform, TZ and locale before Qt starts.
# WEB_PAGES: the test shows web pages. Under the address sanitizer such a test runs without its
# new/delete size check: Qt WebEngine's own code (Chromium, in libQt6WebEngineCore) frees
# objects through a type of another size as a page goes, and the sanitizer cannot suppress
# that report by library. Our code is still checked by every other test. Under the thread
# sanitizer it runs with scripts/tsan-web-suppressions.txt, which suppresses the reports of
# WebEngine's own threads (the file says why).
function(hc_add_test name)
    cmake_parse_arguments(T "WEB_PAGES" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC_EXECUTABLE ${CMAKE_BINARY_DIR}/hc-test-moc)
    target_link_libraries(${name} PRIVATE hc_test_env Qt6::Test ${T_LIBS})
    hc_test_compile_settings(${name})
    if(HC_PCH)
        # Deferred to the end of the configuration; EVAL fixes the name now.
        cmake_language(EVAL CODE
            "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL hc_precompile_test [[${name}]])")
    endif()
    if(HC_LIBJPEG_RUNTIME)
        target_link_options(${name} PRIVATE LINKER:--push-state,--no-as-needed ${HC_LIBJPEG_RUNTIME}
            LINKER:--pop-state)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
    if(T_WEB_PAGES AND HC_SANITIZE STREQUAL "address")
        set_tests_properties(${name} PROPERTIES
            ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::new_delete_type_mismatch=0")
    elseif(T_WEB_PAGES AND HC_SANITIZE STREQUAL "thread")
        set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION
            "TSAN_OPTIONS=string_append::suppressions='${CMAKE_SOURCE_DIR}/scripts/tsan-web-suppressions.txt'")
    endif()
endfunction()
