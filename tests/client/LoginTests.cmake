# What the login tests share: the simulated service in-process, a stand-in for pkexec and one for the
# VPN dialler. Included by the .cmake file of each such test (it sees ${name}).
target_link_libraries(${name} PRIVATE corvane_simulated_service)
if(NOT TARGET corvane_stub_wendrel)
    add_executable(corvane_stub_wendrel ${CMAKE_CURRENT_SOURCE_DIR}/stubs/fake_wendrel.cpp)
    target_link_libraries(corvane_stub_wendrel PRIVATE corvane_common)
    set_target_properties(corvane_stub_wendrel PROPERTIES OUTPUT_NAME wendrel
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stubs)
endif()
add_dependencies(${name} corvane_stub_pkexec corvane_stub_wendrel corvane_stub_velmarviewer)
target_compile_definitions(${name} PRIVATE
    STUB_PKEXEC="$<TARGET_FILE:corvane_stub_pkexec>"
    STUB_WENDREL="$<TARGET_FILE:corvane_stub_wendrel>"
    STUB_PROGRAM="$<TARGET_FILE:corvane_stub_velmarviewer>")
