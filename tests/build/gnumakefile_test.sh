#!/usr/bin/env bash
# The checkout's GNUmakefile beside a CMake build configured in the checkout itself: a bare
# `make` and every target the GNUmakefile does not have go to CMake's Makefile (here a
# stand-in that tells which target it was asked for), while `make run` and `make test` stay
# the GNUmakefile's, the same as without that build. Goals given together go to it one
# after the other. Without it, a bare `make` says what it
# does and builds the workstation as `make run` does. Nothing is built: the GNUmakefile's
# own commands are only listed (make -n).
# Usage: gnumakefile_test.sh <checkout>
set -u
checkout=$1
# Run from a make of its own (make test), ctest hands down that make's job server.
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir "$work/plain" "$work/cmake"
cp "$checkout/GNUmakefile" "$work/plain/"
cp "$checkout/GNUmakefile" "$work/cmake/"
touch "$work/cmake/CMakeCache.txt"
cat >"$work/cmake/Makefile" <<'MAKEFILE'
# CMAKE generated file: DO NOT EDIT!
default_target: all
.PHONY: default_target all clean help test kestrova
all:
	@echo "cmake-makefile: all"
clean:
	@sleep 0.3; echo "cmake-makefile: clean"
help:
	@echo "cmake-makefile: help"
test:
	@echo "cmake-makefile: test"
kestrova:
	@echo "cmake-makefile: kestrova"
MAKEFILE

# What goes to CMake's Makefile: the command line, then what the Makefile must have made.
while IFS='|' read -r args expected; do
    out=$(cd "$work/cmake" && make $args 2>&1)
    [ "$out" = "$expected" ] || fail "make $args beside a CMake build: expected '$expected', got: $out"
done <<'CASES'
|cmake-makefile: all
all|cmake-makefile: all
clean|cmake-makefile: clean
help|cmake-makefile: help
kestrova|cmake-makefile: kestrova
CASES
out=$(cd "$work/cmake" && make clean kestrova 2>&1)
[ "$out" = $'cmake-makefile: clean\ncmake-makefile: kestrova' ] || fail "make clean kestrova: got: $out"
# Goals go one after the other, as CMake's Makefile runs them, whatever -j says: a clean
# (slow here) is over before the build after it starts.
out=$(cd "$work/cmake" && make -j4 clean all 2>&1)
[ "$out" = $'cmake-makefile: clean\ncmake-makefile: all' ] || fail "make -j4 clean all: got: $out"

# `make run` and `make test` are the GNUmakefile's, whether or not a CMake build is here.
for goal in run test; do
    with=$(cd "$work/cmake" && make -n $goal 2>&1 | sed "s|$work/cmake|CHECKOUT|g")
    without=$(cd "$work/plain" && make -n $goal 2>&1 | sed "s|$work/plain|CHECKOUT|g")
    [ "$with" = "$without" ] || fail "make $goal differs beside a CMake build: $with"
    case "$with" in *cmake-makefile*) fail "make $goal went to CMake's Makefile: $with" ;; esac
done
run=$(cd "$work/cmake" && make -n run 2>&1)
for step in "scripts/install-deps.sh run" "cmake --build build/release" "cd workstation && ./kestrova"; do
    case "$run" in *"$step"*) ;; *) fail "make run lacks '$step': $run" ;; esac
done
test=$(cd "$work/cmake" && make -n test 2>&1)
for step in "scripts/install-deps.sh test" "cmake --build build/release-check" "cmake --build build/test" "ctest --output-on-failure"; do
    case "$test" in *"$step"*) ;; *) fail "make test lacks '$step': $test" ;; esac
done

# Without a CMake build, a bare `make` tells what it does and builds the workstation.
bare=$(cd "$work/plain" && make -n 2>&1)
for step in "no CMake build configured here" "scripts/install-deps.sh run" "cmake --build build/release"; do
    case "$bare" in *"$step"*) ;; *) fail "a bare make without a CMake build lacks '$step': $bare" ;; esac
done

[ "$failures" -eq 0 ] && echo "all cases pass"
exit $((failures > 0))
