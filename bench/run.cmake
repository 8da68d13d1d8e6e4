# The run benchmark: korvalin-cli run over a generated tree with a command
# that changes 1 % of it, beside record, the command and compare as three
# processes, its row in the table of `make bench`. make_tree and timed come
# from record.cmake.
add_custom_target(run-bench-run
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_bench.sh ${CMAKE_BINARY_DIR}
    DEPENDS make_tree timed korvalin-cli
    USES_TERMINAL)
add_dependencies(run-bench run-bench-run)
