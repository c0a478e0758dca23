add_dependencies(${name} wendrel)
target_compile_definitions(${name} PRIVATE WENDREL_PROGRAM="$<TARGET_FILE:wendrel>")
