# The sanitizer settings every fuzz run uses (sourced by run-fuzz.sh and soak.sh).
# quarantine_size_mb: freed memory stays poisoned for the last 32 MB freed instead of 256 MB.
# No target keeps anything from one input to the next, and one input frees far less than
# that, so every use after free within an input is still caught; the default made each input
# touch fresh pages and cost the fuzz targets 20 to 40 % of their speed.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=32
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
