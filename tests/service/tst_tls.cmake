# The simulated service runs inside the test.
target_link_libraries(${name} PRIVATE corvane_simulated_service)
