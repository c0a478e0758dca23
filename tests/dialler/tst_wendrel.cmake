add_dependencies(${name} corvane_stub_openvpn)
target_compile_definitions(${name} PRIVATE STUB_OPENVPN="$<TARGET_FILE:corvane_stub_openvpn>")
add_dependencies(${name} wendrel)
target_compile_definitions(${name} PRIVATE WENDREL_PROGRAM="$<TARGET_FILE:wendrel>")
# Its OpenVPN processes would be ended by other tests that end programs by name: run it alone.
set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
# The dialler started as the client starts it: through a stand-in for pkexec.
add_dependencies(${name} corvane_stub_pkexec)
target_compile_definitions(${name} PRIVATE STUB_PKEXEC="$<TARGET_FILE:corvane_stub_pkexec>")
