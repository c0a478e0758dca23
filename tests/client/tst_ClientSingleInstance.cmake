# The test starts the real client program, and a stand-in under the name of the console helper.
add_dependencies(${name} Corvane corvane_standin)
target_compile_definitions(${name} PRIVATE CORVANE_PROGRAM="$<TARGET_FILE:Corvane>"
    CORVANE_STANDIN="$<TARGET_FILE:corvane_standin>")
