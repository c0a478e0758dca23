# Helpers shared by every folder: one library per source folder, one test executable per test file.

# corvane_folder_sources(<var>) collects the folder's sources; main.cpp stays out (it belongs to the program).
function(corvane_folder_sources out)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# corvane_add_test(<name> SOURCES ... LIBS ...)
# Each test runs headless with its own home, temporary and runtime folders, so tests never touch the
# real home and never share sockets or lock files.
function(corvane_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE corvane_common Qt6::Test ${T_LIBS})
    # Helpers shared by several tests live under tests/support.
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    set(home ${CMAKE_CURRENT_BINARY_DIR}/${name}.home)
    foreach(dir tmp run config data desktop common program)
        file(MAKE_DIRECTORY ${home}/${dir})
    endforeach()
    file(CHMOD ${home}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;HOME=${home};TMPDIR=${home}/tmp;XDG_RUNTIME_DIR=${home}/run;XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_DESKTOP_DIR=${home}/desktop;CORVANE_COMMON_APPDATA=${home}/common;CORVANE_BINARY_DIR=${CMAKE_BINARY_DIR};CORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
    # The client ends this user's VPN tunnel at log-out: a test must never reach a real one.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "CORVANE_TUNNEL_DIR=${home}/tunnel")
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
