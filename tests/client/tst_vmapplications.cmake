# Drives the dialogs against the simulated service in-process.
target_sources(${name} PRIVATE ${CORVANE_SIMULATOR_SOURCES})
target_include_directories(${name} PRIVATE ${CORVANE_SIMULATOR_INCLUDE})
target_link_libraries(${name} PRIVATE Qt6::HttpServer)
