# libFuzzer target for the HID report descriptor parser. Included from fuzz/CMakeLists.txt (which
# defines vantor_fuzz_target). The parser's source is compiled into the target itself so that it
# carries the fuzzer's coverage instrumentation.
# Run: fuzz_report_descriptor -max_len=4096 fuzz/corpus/fuzz_report_descriptor
vantor_fuzz_target(fuzz_report_descriptor
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_report_descriptor.cpp
  ${PROJECT_SOURCE_DIR}/platform/hid/linux/report_descriptor.cpp)
target_include_directories(fuzz_report_descriptor PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fuzz_report_descriptor PRIVATE vantor_warnings)
