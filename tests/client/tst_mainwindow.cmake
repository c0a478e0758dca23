# Runs against the simulated service in-process, with the stand-ins for the RDP client and the viewer.
target_link_libraries(${name} PRIVATE corvane_simulated_service)
add_dependencies(${name} corvane_stub_xfreerdp corvane_stub_velmarviewer)
target_compile_definitions(${name} PRIVATE
    STUB_RDP_CLIENT="$<TARGET_FILE:corvane_stub_xfreerdp>"
    STUB_VIEWER="$<TARGET_FILE:corvane_stub_velmarviewer>")
