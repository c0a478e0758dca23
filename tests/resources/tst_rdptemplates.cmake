# The templates as they ship, read from the source tree.
target_compile_definitions(${name} PRIVATE RDP_TEMPLATE_DIR="${CMAKE_SOURCE_DIR}/resources/rdp")
