add_dependencies(${name} corvane_stub_openvpn)
target_compile_definitions(${name} PRIVATE STUB_OPENVPN="$<TARGET_FILE:corvane_stub_openvpn>")
add_dependencies(${name} wendrel)
target_compile_definitions(${name} PRIVATE WENDREL_PROGRAM="$<TARGET_FILE:wendrel>")
