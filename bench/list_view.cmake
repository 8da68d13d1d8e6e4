# The results list with a million lines on real windows (offscreen), and the
# peak memory of a million results lines in both backends.
if(TARGET korvalin_qt)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    add_executable(list_view_bench ${CMAKE_CURRENT_LIST_DIR}/list_view_bench.cpp)
    target_link_libraries(list_view_bench PRIVATE korvalin_qt Qt6::Test)
    add_custom_target(run-bench-list-view
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:list_view_bench>
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/million_lines.sh ${CMAKE_BINARY_DIR}
        DEPENDS list_view_bench korvalin-drive korvalin
        USES_TERMINAL)
    add_dependencies(run-bench run-bench-list-view)
endif()
