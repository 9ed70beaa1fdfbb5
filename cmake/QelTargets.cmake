# Every target of the project is declared through one of these functions, so that a module's build file is a list of
# names. A library's sources are added with target_sources, by the folder that holds them.

include(GoogleTest)

# Debug information that is shipped names its files from the source tree's root, and its build folder by "build" if
# that lies elsewhere, so that it holds no folder of the machine that built it. Of two maps that match, the last holds.
set(_qel_debug_prefix_maps)
if(QEL_SEPARATE_DEBUG_INFO)
    set(_qel_debug_prefix_maps -fdebug-prefix-map=${PROJECT_SOURCE_DIR}/=)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${PROJECT_BINARY_DIR} _qel_binary_dir_inside)
    if(NOT _qel_binary_dir_inside)
        list(APPEND _qel_debug_prefix_maps -fdebug-prefix-map=${PROJECT_BINARY_DIR}=build)
    endif()
endif()

function(_qel_configure target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual
        -Wno-missing-field-initializers
        # GCC 12 reports impossible overlaps inside std::string, and the fences in Asio under ThreadSanitizer.
        $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict -Wno-tsan>
        $<$<BOOL:${QEL_WARNINGS_AS_ERRORS}>:-Werror>
        # Assertion reports name their source file and may leave the machine: the builder's folders stay out of them.
        -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=
        ${_qel_debug_prefix_maps})
    target_link_libraries(${target} PRIVATE fmt::fmt Threads::Threads)
    set_target_properties(${target} PROPERTIES
        CXX_EXTENSIONS OFF
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS_NO_SHARED ON
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
endfunction()

# _qel_separate_debug_info(<library>): once linked, the library's debug information moves to .debug/<file>.debug beside
# it, which the library names by a debug link, where debuggers and the package's ABI check look for it.
function(_qel_separate_debug_info library)
    set(folder $<TARGET_FILE_DIR:${library}>/.debug)
    set(debugFile ${folder}/$<TARGET_FILE_NAME:${library}>.debug)
    add_custom_command(TARGET ${library} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${library}> ${debugFile}
        COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${debugFile} $<TARGET_FILE:${library}>
        VERBATIM)
endfunction()

# qel_add_library(<name> [SELF_REGISTERING] [SOURCES ...] [PUBLIC <libraries>] [PRIVATE <libraries>])
# An installed shared library, known to hosts as qelappsupport::<name>. A SELF_REGISTERING one does its work from
# static initialisers, so it stays linked under --as-needed even if the host calls nothing in it.
function(qel_add_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "SELF_REGISTERING" "" "SOURCES;PUBLIC;PRIVATE")
    add_library(${name} SHARED ${arg_SOURCES})
    add_library(qelappsupport::${name} ALIAS ${name})
    _qel_configure(${name})
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
    target_include_directories(${name} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/platform>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    set_target_properties(${name} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        INSTALL_RPATH "$ORIGIN")
    if(QEL_SEPARATE_DEBUG_INFO)
        _qel_separate_debug_info(${name})
    endif()
    if(arg_SELF_REGISTERING)
        target_link_options(${name} INTERFACE
            "LINKER:--push-state,--no-as-needed,$<TARGET_FILE:qelappsupport::${name}>,--pop-state")
    endif()
    set_property(GLOBAL APPEND PROPERTY QEL_LIBRARIES ${name})
endfunction()

# qel_add_support_library(<name> SOURCES ... [PUBLIC <libraries>] [PRIVATE <libraries>])
# A static library that only the project's own programs use.
function(qel_add_support_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC;PRIVATE")
    add_library(${name} STATIC ${arg_SOURCES})
    _qel_configure(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
endfunction()

# qel_add_program(<name> SOURCES ... [LIBRARIES ...])
# An example, or a child process that a test runs. It lands in bin/ and is not installed.
function(qel_add_program name)
    if(NOT QEL_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
    add_executable(${name} ${arg_SOURCES})
    _qel_configure(${name})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
endfunction()

# The module that the current folder belongs to: "analytics", "qelcore", "e2e", ...
function(_qel_module_label out)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "^platform/([^/]+).*" "\\1" folder ${folder})
    string(REGEX REPLACE "^(qelappsupport|tests)/" "" folder ${folder})
    set(${out} ${folder} PARENT_SCOPE)
endfunction()

# qel_add_test(<name> SOURCES ... [LIBRARIES ...] [RUNS <programs>] [ALSO_LABELLED <modules>])
# A GoogleTest program, labelled with its module and with any other modules whose code it tests, so that running a
# module's label runs every test of that module's code. CTest gives each case a process and a home folder of its own.
function(qel_add_test name)
    if(NOT QEL_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;RUNS;ALSO_LABELLED")
    qel_add_program(${name} SOURCES ${arg_SOURCES} LIBRARIES ${arg_LIBRARIES} qeltestmain)
    if(arg_RUNS)
        add_dependencies(${name} ${arg_RUNS})
    endif()
    _qel_module_label(label)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        NO_PRETTY_VALUES
        PROPERTIES LABELS ${label} TIMEOUT 300)
    if(arg_ALSO_LABELLED)
        # Discovery writes a property's value out word by word, which would split a list; so the cases get their
        # labels afterwards, from a file that CTest reads after the cases are known.
        set(labels ${label} ${arg_ALSO_LABELLED})
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
        file(WRITE ${script} "foreach(test IN LISTS ${name}_TESTS)\n"
            "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
            "endforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endif()
endfunction()

# qel_add_benchmark(<name> SOURCES ... [LIBRARIES ...] [RUNS <programs>])
# The program bench_<name>, which scripts/bench finds and runs; see bench/support/Comparison.h.
function(qel_add_benchmark name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;RUNS")
    qel_add_program(bench_${name} SOURCES ${arg_SOURCES} LIBRARIES ${arg_LIBRARIES} qelbenchmain)
    add_dependencies(benchmarks bench_${name} ${arg_RUNS})
    if(arg_RUNS)
        add_dependencies(bench_${name} ${arg_RUNS})
    endif()
endfunction()

# qel_add_fuzzer(<name> SOURCES ... [LIBRARIES ...])
# The program fuzz_<name>, whose source defines LLVMFuzzerTestOneInput. With QEL_FUZZ it is a libFuzzer program; in
# every build a test replays fuzz/corpus/<name> through it.
function(qel_add_fuzzer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
    qel_add_program(fuzz_${name} SOURCES ${arg_SOURCES} LIBRARIES ${arg_LIBRARIES})
    if(QEL_FUZZ)
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    else()
        target_link_libraries(fuzz_${name} PRIVATE qelfuzzreplay)
    endif()
    add_dependencies(fuzzers fuzz_${name})
    add_test(NAME Corpus.${name} COMMAND fuzz_${name} -runs=0 ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(Corpus.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
