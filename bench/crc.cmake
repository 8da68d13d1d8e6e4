# The CRC-32 kernel against ISA-L, in cache and streaming from memory.
find_package(ZLIB REQUIRED)
add_executable(korvalin-crc-bench ${CMAKE_CURRENT_LIST_DIR}/crc_bench.cpp)
target_include_directories(korvalin-crc-bench PRIVATE ${ISAL_INCLUDE_DIR})
target_link_libraries(korvalin-crc-bench PRIVATE korvalin_core ZLIB::ZLIB ${ISAL_LIBRARY})
add_custom_target(run-bench-crc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bench-results
    COMMAND korvalin-crc-bench ${CMAKE_BINARY_DIR}/bench-results/crc.rows
    DEPENDS korvalin-crc-bench
    USES_TERMINAL)
add_dependencies(run-bench run-bench-crc)
