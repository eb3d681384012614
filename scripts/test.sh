#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: first the
# runtime tests under ThreadSanitizer, then the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${CALVORIA_JOBS:-$(nproc)}

# The compiler cache's figures for this run, printed however the run ends.
if command -v ccache >/dev/null 2>&1; then
    ccache -z >/dev/null 2>&1 || true
    trap 'echo "--- compiler cache (this run) ---"; ccache -s 2>/dev/null || true' EXIT
fi

# ThreadSanitizer build of the tests labelled "tsan" only. The test programs'
# own code compiles at -O0 (a quarter less compile time); the libraries they
# check keep -O1, and both keep the sanitizer's checks.
cmake -S . -B build-tsan -G Ninja -DCALVORIA_TSAN=ON -DCALVORIA_BUILD_BENCHMARKS=OFF \
    -DCALVORIA_QUICK_OPTIMISATION=ON >/dev/null
python3 scripts/check-compile-paths.py build-tsan
tsan_targets=$(ctest --test-dir build-tsan -N -L tsan 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$tsan_targets" ]; then
    # shellcheck disable=SC2086
    cmake --build build-tsan --parallel "$jobs" --target $tsan_targets
    ctest --test-dir build-tsan -L tsan --output-on-failure -j "$jobs"
fi

# This build only runs the tests: no line tables and a quicker optimisation
# (the benchmark programs are measured in a build of their own); the tests
# labelled tsan ran above, under ThreadSanitizer, and are not built again.
bash scripts/build.sh build -DCALVORIA_DEBUG_INFO=OFF -DCALVORIA_QUICK_OPTIMISATION=ON \
    -DCALVORIA_TSAN_TESTS_ONLY_UNDER_TSAN=ON
# No compile line may hold the checkout folder (the cache would miss in CI).
python3 scripts/check-compile-paths.py build
# Twice as many tests as cores: most integration tests wait on their peers'
# timers and answers, not on the processor. The ones that measure time or
# sound are marked RUN_SERIAL; started among the others, each would hold the
# whole pool back until every running test had ended, so they run after the
# others, one at a time. Both stages run whatever the first one found.
serial=$(ctest --test-dir build --show-only=json-v1 -LE tsan-only | python3 scripts/serial-tests.py)
status=0
ctest --test-dir build --output-on-failure -j "$((jobs * 2))" -LE tsan-only ${serial:+-E "$serial"} || status=$?
if [ -n "$serial" ]; then
    ctest --test-dir build --output-on-failure -LE tsan-only -R "$serial" || status=$?
fi
exit "$status"
