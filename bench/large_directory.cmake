# One directory of a million small files, and /usr: the default thread count
# against the program thread alone.
add_custom_target(run-bench-large-directory
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/large_directory_bench.sh ${CMAKE_BINARY_DIR}
    DEPENDS make_tree timed korvalin-drive
    USES_TERMINAL)
add_dependencies(run-bench run-bench-large-directory)
