# Resident memory of "tavrel-wallet-cli --version" beside an empty program with the same libraries.
add_executable(bench_empty_program ${CMAKE_CURRENT_LIST_DIR}/empty_program.cpp)
# Every shared library the wallet needs is loaded, though the empty program calls none.
target_link_options(bench_empty_program PRIVATE LINKER:--no-as-needed)
target_link_libraries(bench_empty_program PRIVATE zurezudozaza_shell)
add_executable(bench_startup_memory ${CMAKE_CURRENT_LIST_DIR}/startup_memory_bench.cpp)
target_link_libraries(bench_startup_memory PRIVATE benchmark::benchmark)
add_test(NAME bench_startup_memory
  COMMAND bench_startup_memory $<TARGET_FILE:tavrel-wallet-cli> $<TARGET_FILE:bench_empty_program> --version)
set_tests_properties(bench_startup_memory PROPERTIES LABELS bench TIMEOUT 300)
