# Effect routine benchmarks (bench/effects_bench.sh builds and runs them).
find_package(benchmark REQUIRED)
add_executable(effects_bench effects_bench.cpp)
target_link_libraries(effects_bench PRIVATE cw_effects benchmark::benchmark)

add_executable(effects_hook_bench effects_hook_bench.cpp)
target_link_libraries(effects_hook_bench PRIVATE cw_effects cw_converter)
