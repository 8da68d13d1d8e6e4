# The recording benchmark: a generated tree, korvalin-drive, and two peers.
find_package(ZLIB REQUIRED)
add_executable(make_tree ${CMAKE_CURRENT_LIST_DIR}/make_tree.cpp)
add_executable(walk_zlib ${CMAKE_CURRENT_LIST_DIR}/walk_zlib.cpp)
target_link_libraries(walk_zlib PRIVATE ZLIB::ZLIB)
add_custom_target(run-bench-record
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/record_bench.sh ${CMAKE_BINARY_DIR}
    DEPENDS make_tree walk_zlib korvalin-drive
    USES_TERMINAL)
add_dependencies(run-bench run-bench-record)
