# The test starts the simulator program itself.
add_dependencies(${name} corvane-simulator)
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "CORVANE_SIMULATOR=$<TARGET_FILE:corvane-simulator>")
