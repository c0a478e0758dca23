# The client and the upgrader as real programs, against the simulated service run in-process.
target_sources(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/UpgraderTestSupport.h)
target_link_libraries(${name} PRIVATE corvane_simulated_service)
add_dependencies(${name} Corvane Quillet corvane_stub_installer)
target_compile_definitions(${name} PRIVATE CORVANE_PROGRAM="$<TARGET_FILE:Corvane>"
    QUILLET_PROGRAM="$<TARGET_FILE:Quillet>" STUB_INSTALLER="$<TARGET_FILE:corvane_stub_installer>")
