# The comparison benchmark: "COMPARE to 1" through korvalin-drive on a
# generated tree after a 1 % change, beside find -printf and mtree -f, and the
# peak memory of a comparison against a 1,000,000-entry data file, its rows in
# the table of `make bench`. make_tree and timed
# come from record.cmake.
add_custom_target(run-bench-compare
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/compare_bench.sh ${CMAKE_BINARY_DIR}
    DEPENDS make_tree timed korvalin-drive
    USES_TERMINAL)
add_dependencies(run-bench run-bench-compare)
