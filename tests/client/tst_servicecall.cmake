# Runs against the simulated service in-process and shows the busy picture.
target_sources(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../service/tst_servicecall_support.h)
target_link_libraries(${name} PRIVATE corvane_simulated_service corvane_resources)
