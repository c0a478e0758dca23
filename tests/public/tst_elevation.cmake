# A stand-in for pkexec and a program for it to run.
if(NOT TARGET corvane_stub_pkexec)
    add_executable(corvane_stub_pkexec ${CMAKE_CURRENT_SOURCE_DIR}/stubs/fake_pkexec.cpp)
    target_link_libraries(corvane_stub_pkexec PRIVATE corvane_common)
    set_target_properties(corvane_stub_pkexec PROPERTIES OUTPUT_NAME pkexec
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stubs)
endif()
if(NOT TARGET corvane_stub_velmarviewer)
    add_executable(corvane_stub_velmarviewer ${CMAKE_CURRENT_SOURCE_DIR}/stubs/stand_in.cpp)
    target_link_libraries(corvane_stub_velmarviewer PRIVATE corvane_common)
    set_target_properties(corvane_stub_velmarviewer PROPERTIES OUTPUT_NAME velmarviewer
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stubs)
endif()
add_dependencies(${name} corvane_stub_pkexec corvane_stub_velmarviewer)
target_compile_definitions(${name} PRIVATE
    STUB_PKEXEC="$<TARGET_FILE:corvane_stub_pkexec>"
    STUB_PROGRAM="$<TARGET_FILE:corvane_stub_velmarviewer>")
