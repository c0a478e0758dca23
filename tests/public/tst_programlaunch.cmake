# Stand-ins for the RDP client and the console viewer, named as the real programs.
foreach(program xfreerdp velmarviewer)
    if(NOT TARGET corvane_stub_${program})
        add_executable(corvane_stub_${program} ${CMAKE_CURRENT_SOURCE_DIR}/stubs/stand_in.cpp)
        target_link_libraries(corvane_stub_${program} PRIVATE corvane_common)
        set_target_properties(corvane_stub_${program} PROPERTIES OUTPUT_NAME ${program}
            RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stubs)
    endif()
endforeach()
add_dependencies(${name} corvane_stub_xfreerdp corvane_stub_velmarviewer)
target_compile_definitions(${name} PRIVATE
    STUB_RDP_CLIENT="$<TARGET_FILE:corvane_stub_xfreerdp>"
    STUB_VIEWER="$<TARGET_FILE:corvane_stub_velmarviewer>")
add_dependencies(${name} corvane_rdp_templates)
