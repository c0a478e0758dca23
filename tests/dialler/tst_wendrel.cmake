add_dependencies(${name} corvane_stub_openvpn)
target_compile_definitions(${name} PRIVATE STUB_OPENVPN="$<TARGET_FILE:corvane_stub_openvpn>")
add_dependencies(${name} wendrel)
target_compile_definitions(${name} PRIVATE WENDREL_PROGRAM="$<TARGET_FILE:wendrel>")
# Its OpenVPN processes would be ended by other tests that end programs by name: run it alone.
set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
# The dialler started as the client starts it: through a stand-in for pkexec.
if(NOT TARGET corvane_stub_pkexec)
    add_executable(corvane_stub_pkexec ${CMAKE_SOURCE_DIR}/tests/public/stubs/fake_pkexec.cpp)
    target_link_libraries(corvane_stub_pkexec PRIVATE corvane_common)
    set_target_properties(corvane_stub_pkexec PROPERTIES OUTPUT_NAME pkexec
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/public/stubs)
endif()
add_dependencies(${name} corvane_stub_pkexec)
target_compile_definitions(${name} PRIVATE STUB_PKEXEC="$<TARGET_FILE:corvane_stub_pkexec>")
