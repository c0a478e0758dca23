# The client's dial against the real dialler, which runs a stand-in OpenVPN, started through a stand-in pkexec.
add_dependencies(${name} corvane_stub_pkexec wendrel corvane_stub_openvpn)
target_compile_definitions(${name} PRIVATE
    STUB_PKEXEC="$<TARGET_FILE:corvane_stub_pkexec>"
    WENDREL_PROGRAM="$<TARGET_FILE:wendrel>"
    STUB_OPENVPN="$<TARGET_FILE:corvane_stub_openvpn>")
