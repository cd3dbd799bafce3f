# The sanitizer settings every fuzz run uses (sourced by run-fuzz.sh and soak.sh).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
