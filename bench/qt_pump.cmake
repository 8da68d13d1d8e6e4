# The message pump and the status line with real windows (offscreen).
if(TARGET korvalin_qt)
    find_package(benchmark REQUIRED)
    add_executable(qt_pump_bench ${CMAKE_CURRENT_LIST_DIR}/qt_pump_bench.cpp)
    target_link_libraries(qt_pump_bench PRIVATE korvalin_qt benchmark::benchmark)
    add_custom_target(run-bench-qt-pump
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:qt_pump_bench>
        DEPENDS qt_pump_bench
        USES_TERMINAL)
    add_dependencies(run-bench run-bench-qt-pump)
endif()
