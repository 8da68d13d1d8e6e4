# sshfs to an sshd of its own on loopback, straight and through a delaying
# proxy: against find, the floor that parallel_stat measures, and find's
# request count.
add_executable(delay_proxy ${CMAKE_CURRENT_LIST_DIR}/delay_proxy.cpp)
target_link_libraries(delay_proxy PRIVATE Threads::Threads)
add_executable(parallel_stat ${CMAKE_CURRENT_LIST_DIR}/parallel_stat.cpp)
target_link_libraries(parallel_stat PRIVATE Threads::Threads)
add_custom_target(run-bench-fuse
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/fuse_bench.sh ${CMAKE_BINARY_DIR}
    DEPENDS make_tree timed korvalin-drive delay_proxy parallel_stat
    USES_TERMINAL)
add_dependencies(run-bench run-bench-fuse)
