add_dependencies(${name} wendrel)
target_compile_definitions(${name} PRIVATE WENDREL_PROGRAM="$<TARGET_FILE:wendrel>")
# Its OpenVPN processes would be ended by other tests that end programs by name: run it alone.
set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
