# The existence test of the deleted-files pass on crafted long paths: the work
# per path byte (it must not grow with the length), the time, and how often it
# pumps.
add_executable(reach_bench ${CMAKE_CURRENT_LIST_DIR}/reach_bench.cpp)
target_link_libraries(reach_bench PRIVATE korvalin_scripted)
add_custom_target(run-bench-reach COMMAND reach_bench DEPENDS reach_bench USES_TERMINAL)
add_dependencies(run-bench run-bench-reach)
