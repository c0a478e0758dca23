# The docking once more with a window manager that frames the windows, as users meet it.
add_test(NAME ${name}_framed
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/run-under-window-manager.sh $<TARGET_FILE:${name}>
            panelStandsAtTheRightEdge dockedWhenTheWindowComesBack)
set_tests_properties(${name}_framed PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 ENVIRONMENT
    "CORVANE_BINARY_DIR=${CMAKE_BINARY_DIR};CORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
