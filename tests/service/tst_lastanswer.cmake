# Its transport test runs against a canned service in-process.
target_sources(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tst_servicecall_support.h)
target_link_libraries(${name} PRIVATE corvane_simulated_service)
