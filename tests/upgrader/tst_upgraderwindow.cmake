# Runs against the simulated service in-process; the service hands out the stand-in installer.
target_sources(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/UpgraderTestSupport.h)
target_link_libraries(${name} PRIVATE corvane_simulated_service)
add_dependencies(${name} corvane_stub_installer)
target_compile_definitions(${name} PRIVATE STUB_INSTALLER="$<TARGET_FILE:corvane_stub_installer>")
