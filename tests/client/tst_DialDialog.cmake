include(${CMAKE_CURRENT_SOURCE_DIR}/LoginTests.cmake)
