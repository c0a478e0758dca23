# Runs the stand-ins for the RDP client and the console viewer.
add_dependencies(${name} corvane_stub_xfreerdp corvane_stub_velmarviewer)
target_compile_definitions(${name} PRIVATE
    STUB_RDP_CLIENT="$<TARGET_FILE:corvane_stub_xfreerdp>"
    STUB_VIEWER="$<TARGET_FILE:corvane_stub_velmarviewer>")
add_dependencies(${name} corvane_rdp_templates)
