# The pattern every source folder copies.
#
#   launcher_library(<name> [WHOLE_ARCHIVE] [DEPENDS <targets...>])
#     A static library of every *.cpp directly in the calling folder (no CMake edit is needed to add a
#     file). Headers are included from client/ ("nstl/String.h", "basic/Strong.h", ...). A folder with
#     no sources yet gives an INTERFACE target, so dependents can name it from the start.
#     WHOLE_ARCHIVE: consumers link every object of it, for folders whose objects register themselves
#     from static initialisers (settings, factories) and would otherwise be dropped by the linker.
#
#   launcher_tests(DEPENDS <targets...> [ENVIRONMENT <VAR=value...>] [SINGLE_INSTANCE <stems...>])
#     One GoogleTest program per *Test.cpp in the calling folder, named after the folder and the file,
#     linked with gtest_main, gmock and tests/support; cases are registered with CTest when ctest runs.
#     The programs named in SINGLE_INSTANCE run real launchers: their cases never run beside the other
#     tests that do, which look for the launchers of their run among the machine's processes.
#
#   launcher_bench(DEPENDS <targets...>)
#     One Google Benchmark program per *Bench.cpp in the calling folder.

set(LAUNCHER_CLIENT_DIR ${PROJECT_SOURCE_DIR}/client)

function(launcher_library name)
    cmake_parse_arguments(ARG "WHOLE_ARCHIVE" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    if(NOT sources)
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${LAUNCHER_CLIENT_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
        return()
    endif()
    set(impl ${name})
    if(ARG_WHOLE_ARCHIVE)
        set(impl ${name}_objects)
    endif()
    add_library(${impl} STATIC ${sources})
    target_include_directories(${impl} PUBLIC ${LAUNCHER_CLIENT_DIR})
    target_link_libraries(${impl} PUBLIC ${ARG_DEPENDS} Threads::Threads)
    if(ARG_WHOLE_ARCHIVE)
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${impl}>")
    endif()
endfunction()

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
