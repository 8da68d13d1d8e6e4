# The read-ahead's spinning lock against the library's mutex: the program
# built a second time with the mutex, both recording the same tree.
add_executable(korvalin-drive-std-mutex ${CMAKE_SOURCE_DIR}/platform/scripted/drive_main.cpp
    ${core_sources} ${scripted_sources})
target_compile_definitions(korvalin-drive-std-mutex PRIVATE KORVALIN_READ_AHEAD_STD_MUTEX)
target_include_directories(korvalin-drive-std-mutex PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(korvalin-drive-std-mutex PRIVATE Threads::Threads)
add_custom_target(run-bench-lock
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/lock_bench.sh ${CMAKE_BINARY_DIR}
    DEPENDS make_tree timed korvalin-drive korvalin-drive-std-mutex
    USES_TERMINAL)
add_dependencies(run-bench run-bench-lock)
