# A stand-in program that only waits; the test copies it under the names it ends.
if(NOT TARGET corvane_standin)
    add_executable(corvane_standin ${CMAKE_CURRENT_SOURCE_DIR}/standin/standin.cpp)
endif()
add_dependencies(${name} corvane_standin)
target_compile_definitions(${name} PRIVATE CORVANE_STANDIN="$<TARGET_FILE:corvane_standin>")
