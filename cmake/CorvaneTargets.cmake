# Helpers shared by every folder: one library per source folder, one test executable per test file.

# corvane_folder_sources(<var>) collects the folder's sources; main.cpp stays out (it belongs to the program).
function(corvane_folder_sources out)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# corvane_add_test(<name> SOURCES ... LIBS ... ENV ...)
# Each test program moves its home, temporary, runtime and every other folder it writes in to a private
# folder of its own before it starts (corvane_test_home, tests/support/PrivateHome.cpp), so a test never
# touches the real home, run by CTest or by hand, and tests never share sockets or lock files. CTest's
# environment only adds what tests read (headless display, source and build folders, ENV); a program run
# by hand takes the same from <program>.env beside it.
function(corvane_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE corvane_common corvane_test_home Qt6::Test ${T_LIBS})
    # Helpers shared by several tests live under tests/support.
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;CORVANE_BINARY_DIR=${CMAKE_BINARY_DIR};CORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
    # Written once the folder is read, so that what a test's own .cmake file adds is in it too.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL corvane_write_test_environment [[${name}]])")
endfunction()

# corvane_write_test_environment(<name>) writes the test's CTest environment beside its program.
function(corvane_write_test_environment name)
    get_test_property(${name} ENVIRONMENT environment)
    list(REMOVE_ITEM environment "")
    list(JOIN environment "\n" content)
    file(GENERATE OUTPUT "$<TARGET_FILE:${name}>.env" CONTENT "${content}\n")
endfunction()

# corvane_add_folder_tests(<library>...) makes one test per tst_*.cpp in the current folder, linked to the
# given libraries. A file <test>.cmake beside a test adds what that test needs more (it sees ${name}).
function(corvane_add_folder_tests)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        corvane_add_test(${name} SOURCES ${src} LIBS ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cmake)
            include(${CMAKE_CURRENT_SOURCE_DIR}/${name}.cmake)
        endif()
    endforeach()
endfunction()
