# Drives the dialogs against the simulated service in-process.
target_link_libraries(${name} PRIVATE corvane_simulated_service)
