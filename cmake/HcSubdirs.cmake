# hc_add_subdirectories(name...): adds the listed sub-folders that have a CMakeLists.txt yet.
function(hc_add_subdirectories)
    foreach(sub IN LISTS ARGN)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
            add_subdirectory(${sub})
        endif()
    endforeach()
endfunction()
