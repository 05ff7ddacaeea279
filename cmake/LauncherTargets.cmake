# The pattern every source folder copies.
#
#   launcher_library(<name> [WHOLE_ARCHIVE] [DEPENDS <targets...>] [PRIVATE <targets...>])
#     A static library of every *.cpp directly in the calling folder (no CMake edit is needed to add a
#     file). DEPENDS names the libraries its headers build on: its consumers see and link them too.
#     PRIVATE names those only its sources use: they are linked, but their headers stay hidden from
#     the consumers. Together the two lists name every library whose headers the folder includes.
#     Headers are included by their path below client/ ("nstl/String.h", "launcher/step/IState.h"),
#     and a library exposes only its own: each gets an include folder of its own under the build
#     folder that holds links to the headers of its source folder and nothing else. A folder with no
#     sources yet gives an INTERFACE target, so dependents can name it from the start.
#     WHOLE_ARCHIVE: consumers link every object of it, for folders whose objects register themselves
#     from static initialisers (settings, factories) and would otherwise be dropped by the linker.
#
#   launcher_layer(<target> [DEPENDS <targets...>] [PRIVATE <targets...>])
#     The same for a target the calling folder builds by hand (generated sources, the programs): it
#     exposes the folder's headers, links the two lists and records the folder.
#
#   Every library's folder and lists are written to ${LAUNCHER_LAYER_MANIFEST}; the layer check
#   (tests/layers) reads them and fails when a folder includes a header of a library its lists do
#   not name, or calls the operating system outside io/ and platform/.
#
#   launcher_tests(DEPENDS <targets...> [ENVIRONMENT <VAR=value...>] [SINGLE_INSTANCE <stems...>])
#     One GoogleTest program per *Test.cpp in the calling folder, named after the folder and the file,
#     linked with gtest_main, gmock and tests/support; cases are registered with CTest when ctest runs.
#     The programs named in SINGLE_INSTANCE run real launchers: their cases never run beside the other
#     tests that do, which look for the launchers of their run among the machine's processes.
#
#   launcher_bench(DEPENDS <targets...>)
#     One Google Benchmark program per *Bench.cpp in the calling folder.

set(LAUNCHER_LAYER_MANIFEST ${CMAKE_BINARY_DIR}/layers.txt)

# The calling folder's headers, behind an include folder of the target's own: a consumer finds them by
# their usual path and finds no header of any other folder through it.
function(_launcher_expose_headers target scope)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "^client/" "" prefix "${folder}")
    set(tree ${CMAKE_BINARY_DIR}/include/${target})
    file(REMOVE_RECURSE ${tree})
    file(MAKE_DIRECTORY ${tree}/${prefix})
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(header ${headers})
        get_filename_component(header_name ${header} NAME)
        file(CREATE_LINK ${header} ${tree}/${prefix}/${header_name} SYMBOLIC)
    endforeach()
    target_include_directories(${target} ${scope} ${tree})
    set(layer_folder ${folder} PARENT_SCOPE)
    set(layer_prefix ${prefix} PARENT_SCOPE)
endfunction()

function(launcher_layer target)
    cmake_parse_arguments(ARG "" "" "DEPENDS;PRIVATE" ${ARGN})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        _launcher_expose_headers(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE ${ARG_DEPENDS} ${ARG_PRIVATE})
    elseif(type STREQUAL "EXECUTABLE")
        _launcher_expose_headers(${target} PRIVATE)
        target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} ${ARG_PRIVATE})
    else()
        _launcher_expose_headers(${target} PUBLIC)
        target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE})
    endif()
    # One record a library; its lists are kept apart with ',' (a CMake list's ';' would split it).
    list(JOIN ARG_DEPENDS "," public)
    list(JOIN ARG_PRIVATE "," private)
    set_property(GLOBAL APPEND PROPERTY LAUNCHER_LAYERS "${target}|${layer_folder}|${layer_prefix}|${public}|${private}")
endfunction()

function(launcher_library name)
    cmake_parse_arguments(ARG "WHOLE_ARCHIVE" "" "DEPENDS;PRIVATE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    if(NOT sources)
        add_library(${name} INTERFACE)
        launcher_layer(${name} DEPENDS ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE})
        return()
    endif()
    set(impl ${name})
    if(ARG_WHOLE_ARCHIVE)
        set(impl ${name}_objects)
    endif()
    add_library(${impl} STATIC ${sources})
    target_link_libraries(${impl} PUBLIC Threads::Threads)
    launcher_layer(${impl} DEPENDS ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE})
    if(ARG_WHOLE_ARCHIVE)
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${impl}>")
        # The check knows the library by the name its dependents use.
        get_property(records GLOBAL PROPERTY LAUNCHER_LAYERS)
        list(TRANSFORM records REPLACE "^${impl}\\|" "${name}|")
        set_property(GLOBAL PROPERTY LAUNCHER_LAYERS "${records}")
    endif()
endfunction()

# The manifest, written once every folder has been read.
function(_launcher_write_layer_manifest)
    get_property(records GLOBAL PROPERTY LAUNCHER_LAYERS)
    list(JOIN records "\n" text)
    file(CONFIGURE OUTPUT ${LAUNCHER_LAYER_MANIFEST} CONTENT "${text}\n" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _launcher_write_layer_manifest)

function(launcher_tests)
    cmake_parse_arguments(ARG "" "" "DEPENDS;ENVIRONMENT;SINGLE_INSTANCE" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" prefix "${folder}")
    foreach(source ${tests})
        get_filename_component(stem ${source} NAME_WE)
        set(exe test_${prefix}_${stem})
        add_executable(${exe} ${source})
        target_link_libraries(${exe} PRIVATE ${ARG_DEPENDS} test_support GTest::gmock GTest::gtest_main)
        set(lock)
        if(stem IN_LIST ARG_SINGLE_INSTANCE)
            set(lock RESOURCE_LOCK launcher_single_instance)
        endif()
        gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT 300 ${lock} ENVIRONMENT "LAUNCHER_TEST_BINARY_DIR=${CMAKE_BINARY_DIR};${ARG_ENVIRONMENT}")
    endforeach()
endfunction()

function(launcher_bench)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Bench.cpp)
    foreach(source ${benches})
        get_filename_component(stem ${source} NAME_WE)
        add_executable(bench_${stem} ${source})
        target_link_libraries(bench_${stem} PRIVATE ${ARG_DEPENDS} benchmark::benchmark_main)
    endforeach()
endfunction()

include(GoogleTest)
