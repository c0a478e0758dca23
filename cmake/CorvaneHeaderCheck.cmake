# Every header compiles on its own: with CORVANE_CHECK_HEADERS each header is compiled alone, in a file that
# includes nothing else, with the includes and definitions of the code that uses it and without precompiled
# headers, which would hide an include that is missing. CI turns it on for the GCC build.
option(CORVANE_CHECK_HEADERS "Compile every header on its own" OFF)

# corvane_check_headers(<name> HEADERS <header>... LIBS <library>... [INCLUDES <folder>...] [DEFINITIONS <d>...])
function(corvane_check_headers name)
    if(NOT CORVANE_CHECK_HEADERS)
        return()
    endif()
    cmake_parse_arguments(H "" "" "HEADERS;LIBS;INCLUDES;DEFINITIONS" ${ARGN})
    set(sources)
    foreach(header IN LISTS H_HEADERS)
        file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${header})
        string(MAKE_C_IDENTIFIER ${relative} id)
        set(source ${CMAKE_CURRENT_BINARY_DIR}/header_check/${id}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
        list(APPEND sources ${source})
    endforeach()
    add_library(${name}_headers OBJECT ${sources})
    target_link_libraries(${name}_headers PRIVATE corvane_common ${H_LIBS})
    target_include_directories(${name}_headers PRIVATE ${H_INCLUDES})
    target_compile_definitions(${name}_headers PRIVATE ${H_DEFINITIONS})
    # CORVANE_OWN_FLAGS keeps the precompiled headers away.
    set_target_properties(${name}_headers PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF CORVANE_OWN_FLAGS ON)
endfunction()

# The headers of the current source folder, checked with the folder's library.
function(corvane_check_folder_headers library)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    corvane_check_headers(${library} HEADERS ${headers} LIBS ${library} ${ARGN})
endfunction()
