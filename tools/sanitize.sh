#!/usr/bin/env bash
# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, the
# thread tests under ThreadSanitizer, and the unload test under valgrind.
#   tools/sanitize.sh [asan|tsan|valgrind]...   (default: all three)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
what=("$@")
[ ${#what[@]} -gt 0 ] || what=(asan tsan valgrind)

# PCRE is built with the same flags (and -g, which the Debug build gives the
# library) into a folder of its own, so that the sanitizers see its reads,
# writes and races as they see the library's; PCRE's extra flags come fourth.
configure() {  # build-dir flags pcre-folder-name [pcre-flags]
  cmake -S "$here" -B "$1" -DCMAKE_BUILD_TYPE=Debug -DZORVAT_UNITY_CHECK=OFF -DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" \
    -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" \
    -DZORVAT_PCRE_FLAVOUR="$3" -DZORVAT_PCRE_CFLAGS="$2 -g${4:+ $4}" >/dev/null
  cmake --build "$1" -j "$jobs" > "$1/build.log" 2>&1 || { tail -40 "$1/build.log"; exit 1; }
}

for w in "${what[@]}"; do
  case "$w" in
    asan)
      echo "== AddressSanitizer + UndefinedBehaviorSanitizer: whole suite"
      # Checking use after scope gives each block's locals a stack slot of
      # their own: a level of PCRE's DFA matcher, whose recursive cases each
      # declare their own arrays, would take 30 KiB instead of 9, more than
      # the stack guard keeps in reserve, and a small thread's stack would
      # overflow. Every other check stays on in PCRE too.
      configure "$here/build-asan" "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" asan \
        -fno-sanitize-address-use-after-scope
      # AddressSanitizer intercepts regcomp and regexec itself, so the tests
      # of PCRE's POSIX functions (and RunTest, which uses them) cannot run
      # in this build; the plain build runs them, and the consumer project,
      # built without the sanitizers, as a user builds it.
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$here/build-asan" --output-on-failure -j "$jobs" \
        -E 'ExportTable.TheLibraryExportsExactlyTheList|EnginePosix|PcreFixes.Posix|EngineBinding|pcre.RunTest|install.FindPackageConsumer'
      ;;
    tsan)
      echo "== ThreadSanitizer: threads on one handle, shared, stale, reused and made-up handles, nodes' handles; the locks and turns; first lookups"
      configure "$here/build-tsan" "-fsanitize=thread -fno-omit-frame-pointer" tsan
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        "$here/build-tsan/tests/zorvat_tests" --gtest_filter='Stress.*:OverlappingCalls.*:OwnedHandles.*'
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        "$here/build-tsan/tests/zorvat_internal_tests" \
        --gtest_filter='PlatformLock.*:RegistryLock.*:Turns.*:Turn.*:*/Turn*'
      # The run-time lookup races only at a process's first manager calls: a
      # process of its own.
      TSAN_OPTIONS=halt_on_error=1 \
        "$here/build-tsan/tests/zorvat_internal_tests" \
        --gtest_filter='RuntimeLookup.FirstCallsOnManyThreadsAtOnce'
      ;;
    valgrind)
      echo "== valgrind: unload with three handles open"
      cmake --build "$here/build" -j "$jobs" --target zorvat_unload_tests >/dev/null
      valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
        "$here/build/tests/zorvat_unload_tests"
      ;;
    *) echo "sanitize.sh: unknown $w" >&2; exit 2 ;;
  esac
done
