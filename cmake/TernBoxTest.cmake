include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaders.cmake)

# Test programs are compiled without optimisation in every build: what they test (the libraries,
# the program and its tools) keeps its build's optimisation, and the tests' own code, which
# mostly waits on real time, compiles in about two thirds of the time. Every test program is
# threaded and position-independent (as Qt asks), so that one set of precompiled headers suits
# them all: a set is refused by a source compiled with other such options.
set(TERNBOX_TEST_COMPILE_OPTIONS -pthread -fPIC $<$<NOT:$<CONFIG:Debug>>:-O0>)

# One test program and its ctest entries.
#
#   ternbox_test(NAME target SOURCES ... [LIBS ...] [INCLUDES ...] [DEFINES ...] [DEPENDS ...]
#                [LABELS label] [TIMEOUT seconds] [ENV VAR=value ...] [RUN_WITH command ...]
#                [GUI] [DISCOVER [PREFIX prefix]] [TEST name] [COMMAND ...]
#                [WORKING_DIRECTORY dir] [PROPERTIES prop value ...])
#
# DISCOVER lists each Google Test case as its own ctest entry. Programs are asked for their cases
# when ctest runs, not after each link: a build running at low priority beside other tests cannot
# time out listing them, and a target a build leaves out (the thread-sanitizer build makes only a
# few) stands in ctest as "<target>_NOT_BUILT". Without DISCOVER the program is one entry named TEST (the target's name
# when not given) that runs COMMAND (the program alone when not given).
#
# GUI: a Qt Test program of the widgets, run offscreen, labelled gui, three minutes unless TIMEOUT.
#
# A discovered program takes one ENV variable at most: a list there would keep only its first.
# RUN_WITH runs the program under a wrapper instead (e.g. env A=1 B=2), for discovery too.
function(ternbox_test)
    cmake_parse_arguments(PARSE_ARGV 0 T "GUI;DISCOVER"
        "NAME;TEST;LABELS;TIMEOUT;PREFIX;WORKING_DIRECTORY"
        "SOURCES;LIBS;INCLUDES;DEFINES;DEPENDS;ENV;RUN_WITH;COMMAND;PROPERTIES")
    if(T_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "ternbox_test(${T_NAME}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
    endif()

    add_executable(${T_NAME} ${T_SOURCES})
    target_compile_options(${T_NAME} PRIVATE ${TERNBOX_TEST_COMPILE_OPTIONS})
    if(T_GUI)
        target_link_libraries(${T_NAME} PRIVATE ternbox_app Qt6::Test)
        list(APPEND T_ENV "QT_QPA_PLATFORM=offscreen")
        if(NOT T_LABELS)
            set(T_LABELS gui)
        endif()
        if(NOT T_TIMEOUT)
            set(T_TIMEOUT 180)
        endif()
    endif()
    if(T_LIBS)
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
    endif()
    if(T_GUI)
        ternbox_use_gui_test_headers(${T_NAME})
    elseif("GTest::gtest_main" IN_LIST T_LIBS OR "GTest::gtest" IN_LIST T_LIBS)
        ternbox_use_gtest_headers(${T_NAME})
    endif()
    if(T_INCLUDES)
        target_include_directories(${T_NAME} PRIVATE ${T_INCLUDES})
    endif()
    if(T_DEFINES)
        target_compile_definitions(${T_NAME} PRIVATE ${T_DEFINES})
    endif()
    if(T_DEPENDS)
        add_dependencies(${T_NAME} ${T_DEPENDS})
    endif()
    if(T_RUN_WITH)
        set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${T_RUN_WITH}")
    endif()

    set(properties LABELS ${T_LABELS})
    if(T_TIMEOUT)
        list(APPEND properties TIMEOUT ${T_TIMEOUT})
    endif()

    if(T_DISCOVER)
        list(LENGTH T_ENV env_count)
        if(env_count GREATER 1)
            message(FATAL_ERROR "ternbox_test(${T_NAME}): a discovered program keeps only the "
                "first ENV variable; pass the others through RUN_WITH env ...")
        endif()
        if(T_ENV)
            list(APPEND properties ENVIRONMENT "${T_ENV}")
        endif()
        set(discover_args DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
        if(T_PREFIX)
            list(APPEND discover_args TEST_PREFIX "${T_PREFIX}")
        endif()
        if(T_WORKING_DIRECTORY)
            list(APPEND discover_args WORKING_DIRECTORY "${T_WORKING_DIRECTORY}")
        endif()
        gtest_discover_tests(${T_NAME} ${discover_args}
            PROPERTIES ${properties} ${T_PROPERTIES})
        return()
    endif()

    if(NOT T_TEST)
        set(T_TEST ${T_NAME})
    endif()
    if(NOT T_COMMAND)
        set(T_COMMAND ${T_NAME})
    endif()
    if(T_WORKING_DIRECTORY)
        add_test(NAME ${T_TEST} COMMAND ${T_COMMAND} WORKING_DIRECTORY "${T_WORKING_DIRECTORY}")
    else()
        add_test(NAME ${T_TEST} COMMAND ${T_COMMAND})
    endif()
    set_tests_properties(${T_TEST} PROPERTIES ${properties} ${T_PROPERTIES})
    if(T_ENV)
        set_property(TEST ${T_TEST} PROPERTY ENVIRONMENT ${T_ENV})
    endif()
endfunction()
