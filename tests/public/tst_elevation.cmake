# A stand-in for pkexec and a program for it to run.
add_dependencies(${name} corvane_stub_pkexec corvane_stub_velmarviewer)
target_compile_definitions(${name} PRIVATE
    STUB_PKEXEC="$<TARGET_FILE:corvane_stub_pkexec>"
    STUB_PROGRAM="$<TARGET_FILE:corvane_stub_velmarviewer>")
