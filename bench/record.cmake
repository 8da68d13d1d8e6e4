# The recording benchmark: generated trees, korvalin-drive as a whole process,
# and its peers.
add_executable(make_tree ${CMAKE_CURRENT_LIST_DIR}/make_tree.cpp)
add_executable(timed ${CMAKE_CURRENT_LIST_DIR}/timed.cpp)
add_executable(walk_isal ${CMAKE_CURRENT_LIST_DIR}/walk_isal.cpp)
target_include_directories(walk_isal PRIVATE ${ISAL_INCLUDE_DIR})
target_link_libraries(walk_isal PRIVATE ${ISAL_LIBRARY})
add_custom_target(run-bench-record
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/record_bench.sh ${CMAKE_BINARY_DIR}
    DEPENDS make_tree timed walk_isal korvalin-drive
    USES_TERMINAL)
add_dependencies(run-bench run-bench-record)

# The soak, a million files: `make soak`, not part of `make bench`.
add_custom_target(run-soak
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/soak.sh ${CMAKE_BINARY_DIR}
    DEPENDS make_tree timed korvalin-drive
    USES_TERMINAL)
