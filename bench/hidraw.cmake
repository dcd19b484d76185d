# Google Benchmark of the hidraw backend (Linux, where the backend is built).
if(TARGET vantor_hid_linux)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    add_executable(vantor-hidraw-bench ${CMAKE_CURRENT_LIST_DIR}/hidraw_bench.cpp)
    target_link_libraries(vantor-hidraw-bench PRIVATE vantor_hid_linux benchmark::benchmark
                                                      vantor_warnings)
  endif()
endif()
