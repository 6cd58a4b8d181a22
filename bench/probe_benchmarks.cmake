# Probe and picture reader benchmarks: Google Benchmark for the picture reader, and the small
# report tool that probe_vs_ffprobe.sh times against ffprobe.
find_package(benchmark REQUIRED)

add_executable(probe_bench probe_bench.cpp)
target_link_libraries(probe_bench PRIVATE cw_media benchmark::benchmark)

add_executable(probe_report probe_report.cpp)
target_link_libraries(probe_report PRIVATE cw_media)

# The probe in the program against helper processes, for probe_helper_bench.sh.
add_executable(probe_helper_bench probe_helper_bench.cpp)
target_link_libraries(probe_helper_bench PRIVATE cw_media)
