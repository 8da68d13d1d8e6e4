# CRC-32 throughput: ours against zlib and ISA-L, in memory and over a cached file.
find_package(ZLIB REQUIRED)
find_library(ISAL_LIBRARY isal REQUIRED)
find_path(ISAL_INCLUDE_DIR isa-l/crc.h REQUIRED)
add_executable(korvalin-crc-bench ${CMAKE_CURRENT_LIST_DIR}/crc_bench.cpp)
target_include_directories(korvalin-crc-bench PRIVATE ${ISAL_INCLUDE_DIR})
target_link_libraries(korvalin-crc-bench PRIVATE korvalin_scripted ZLIB::ZLIB ${ISAL_LIBRARY})
add_custom_target(run-bench-crc
    COMMAND korvalin-crc-bench ${CMAKE_BINARY_DIR}
    DEPENDS korvalin-crc-bench
    USES_TERMINAL)
add_dependencies(run-bench run-bench-crc)
