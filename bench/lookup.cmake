# The lookup of recorded entries: the index against the plain circular search.
add_executable(lookup_bench ${CMAKE_CURRENT_LIST_DIR}/lookup_bench.cpp)
target_link_libraries(lookup_bench PRIVATE korvalin_scripted)
add_custom_target(run-bench-lookup COMMAND lookup_bench DEPENDS lookup_bench USES_TERMINAL)
add_dependencies(run-bench run-bench-lookup)
