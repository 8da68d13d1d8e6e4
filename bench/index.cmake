# The comparison's memory and time at one and ten million entries, all gone
# and all there, through korvalin-cli as a whole process, its rows in the
# table of `make bench`. timed comes from record.cmake.
add_executable(link_tree ${CMAKE_CURRENT_LIST_DIR}/link_tree.cpp)
add_custom_target(run-bench-index
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/index_memory.sh ${CMAKE_BINARY_DIR}
    DEPENDS link_tree timed korvalin-cli
    USES_TERMINAL)
add_dependencies(run-bench run-bench-index)
