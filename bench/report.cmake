# What "To File" adds to the peak memory of a comparison with a long results
# list, through korvalin-drive as a whole process.
add_custom_target(run-bench-report
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/report_bench.sh ${CMAKE_BINARY_DIR}
    DEPENDS timed korvalin-drive
    USES_TERMINAL)
add_dependencies(run-bench run-bench-report)
