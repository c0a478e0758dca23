# Runs against the simulated service in-process and shows the busy picture.
target_sources(${name} PRIVATE ${CORVANE_SIMULATOR_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/../service/tst_servicecall_support.h)
target_include_directories(${name} PRIVATE ${CORVANE_SIMULATOR_INCLUDE})
target_link_libraries(${name} PRIVATE Qt6::HttpServer corvane_resources)
