# Starts the stand-in for the RDP client.
add_dependencies(${name} corvane_stub_xfreerdp)
target_compile_definitions(${name} PRIVATE STUB_RDP_CLIENT="$<TARGET_FILE:corvane_stub_xfreerdp>")
