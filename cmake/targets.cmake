# The settings that every file of the project compiles with.
add_library(project_options INTERFACE)
target_include_directories(project_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/multimedia/dshowflt)
target_compile_definitions(project_options INTERFACE UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601)
# The module's operator new returns null when memory runs out; -fcheck-new keeps the tests for it.
target_compile_options(project_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror -fcheck-new>)
target_link_options(project_options INTERFACE -static)

# add_module_library(NAME SOURCES file... [LIBRARIES library...]): one folder of the module, as a static library.
function(add_module_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
    add_library(${name} STATIC ${arg_SOURCES})
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
    target_link_libraries(${name} PUBLIC project_options ${arg_LIBRARIES})
endfunction()
