#!/usr/bin/env bash
# The checkout's GNUmakefile beside a CMake build configured in the checkout itself: a bare
# `make` and every target the GNUmakefile does not have go to CMake's Makefile (here a
# stand-in that tells which target it was asked for), even a target named like one of the
# checkout's folders or files, while `make run`, `make test` and the GNUmakefile's other
# targets stay its own, the same as without that build. Goals given together go to it one
# after the other. Beside a build of another generator (Ninja, ...), which writes no
# Makefile, any other goal says what is configured there and fails, setting nothing off.
# Without any build, a bare `make` says what it does and builds the workstation as
# `make run` does. Nothing is built: the GNUmakefile's own commands are only listed
# (make -n), and its set-up script is a stand-in. Last, what the in-place builds write
# beside the sources is ignored by git.
# Usage: gnumakefile_test.sh <checkout>
set -u
checkout=$1
# Run from a make of its own (make test), ctest hands down that make's job server.
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The checkout's top folders (and a file) sit beside an in-place build: each is also a
# target of CMake's Makefile, or could be one.
folders="study spline analysis import reconstruction dicom tests bench app scripts"
mkdir "$work/plain" "$work/cmake"
cp "$checkout/GNUmakefile" "$work/plain/"
cp "$checkout/GNUmakefile" "$work/cmake/"
touch "$work/cmake/CMakeCache.txt"
for folder in $folders; do mkdir "$work/cmake/$folder"; done
cp "$checkout/README.md" "$work/cmake/"
cat >"$work/cmake/Makefile" <<MAKEFILE
# CMAKE generated file: DO NOT EDIT!
default_target: all
\$(VERBOSE).SILENT:
TARGETS := all help test kestrova study/fast $folders
.PHONY: default_target clean \$(TARGETS)
\$(TARGETS):
	@echo "cmake-makefile: \$@"
clean:
	@sleep 0.3; echo "cmake-makefile: clean"
MAKEFILE

# What goes to CMake's Makefile: the command line, then the targets the Makefile must have
# made, in this order. Goals go one after the other, as CMake's Makefile runs them, whatever
# -j says: a clean (slow here) is over before the build after it starts.
while IFS='|' read -r args goals; do
    expected=$(printf 'cmake-makefile: %s\n' $goals)
    out=$(cd "$work/cmake" && make $args 2>&1)
    status=$?
    [ "$out" = "$expected" ] && [ $status -eq 0 ] ||
        fail "make $args beside a CMake build: expected '$expected', got ($status): $out"
done <<CASES
|all
all|all
clean|clean
help|help
kestrova|kestrova
study/fast|study/fast
$(for folder in $folders; do echo "$folder|$folder"; done)
clean kestrova|clean kestrova
clean study|clean study
-j4 clean all|clean all
-j4 clean study|clean study
CASES
# A file of the checkout that CMake's Makefile has no target for: what that Makefile says
# of it when run by name (as `cmake --build .` runs it), which is nothing.
with=$(cd "$work/cmake" && make README.md 2>&1; echo "exit $?")
direct=$(cd "$work/cmake" && make -f Makefile README.md 2>&1; echo "exit $?")
[ "$with" = "$direct" ] || fail "make README.md beside a CMake build: expected '$direct', got: $with"
# A target nobody has still fails there.
out=$(cd "$work/cmake" && make no-such-target 2>&1)
[ $? -ne 0 ] || fail "make no-such-target beside a CMake build succeeded: $out"
case "$out" in *"No rule to make target 'no-such-target'"*) ;; *) fail "make no-such-target: got: $out" ;; esac

# A CMake build of another generator configured here: CMakeCache.txt and no Makefile. The
# set-up script is a stand-in that tells it was started, and stops there.
mkdir -p "$work/other/scripts"
cp "$checkout/GNUmakefile" "$work/other/"
printf '#!/usr/bin/env bash\necho "set-up: $1"\nexit 1\n' >"$work/other/scripts/install-deps.sh"
# The generator in CMakeCache.txt, the goals, then what the message must say.
while IFS='|' read -r generator goals says_what says_how; do
    {
        echo "# This is the CMakeCache file."
        echo "CMAKE_EXTRA_GENERATOR:INTERNAL="
        [ "$generator" = "-" ] || echo "CMAKE_GENERATOR:INTERNAL=$generator"
        echo "CMAKE_GENERATOR_INSTANCE:INTERNAL="
    } >"$work/other/CMakeCache.txt"
    rm -f "$work/other/build.ninja"
    case "$generator" in Ninja*) echo "# CMAKE generated file: DO NOT EDIT!" >"$work/other/build.ninja" ;; esac
    for goal in $goals; do
        [ "$goal" = "-" ] && goal=
        out=$(cd "$work/other" && make $goal 2>&1)
        status=$?
        what="make $goal beside a CMake build for '$generator'"
        [ $status -ne 0 ] || fail "$what succeeded: $out"
        case "$out" in *"$says_what"*"'$says_how'"*) ;; *) fail "$what does not say '$says_what' and '$says_how': $out" ;; esac
        case "$out" in *set-up:*|*"no CMake build configured"*) fail "$what set off a build of its own: $out" ;; esac
        # Only a build that has build files is built by `cmake --build .`.
        case "$says_how:$out" in "cmake .:"*"cmake --build"*) fail "$what tells cmake --build: $out" ;; esac
    done
done <<'CASES'
Ninja|- all clean study kestrova|for Ninja|cmake --build .
Ninja Multi-Config|-|for Ninja Multi-Config|cmake --build .
Unix Makefiles|- study|for Unix Makefiles, but its Makefile is gone|cmake .
-|-|names no generator|cmake .
CASES

# `make run`, `make test` and the GNUmakefile's other targets are its own, whether or not a
# CMake build is here, of whatever generator (the last one above).
for goal in run test deps-run deps-test build-release build-release-check build-test; do
    without=$(cd "$work/plain" && make -n $goal 2>&1 | sed "s|$work/plain|CHECKOUT|g")
    for dir in cmake other; do
        with=$(cd "$work/$dir" && make -n $goal 2>&1 | sed "s|$work/$dir|CHECKOUT|g")
        [ "$with" = "$without" ] || fail "make $goal differs beside a CMake build ($dir): $with"
        case "$with" in *cmake-makefile*) fail "make $goal went to CMake's Makefile: $with" ;; esac
    done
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

# What `cmake . && make` and `cmake -G Ninja . && ninja` write at the top of the checkout
# and in one of its folders is ignored: git lists nothing of it.
if command -v git >/dev/null 2>&1; then
    repo="$work/ignore"
    mkdir -p "$repo/CMakeFiles" "$repo/bin" "$repo/study/CMakeFiles" "$repo/dicom"
    cp "$checkout/.gitignore" "$repo/"
    (cd "$repo" && git init -q . &&
        touch CMakeCache.txt Makefile cmake_install.cmake CTestTestfile.cmake compile_commands.json \
            CMakeFiles/Makefile2 bin/kestrova study/Makefile study/cmake_install.cmake \
            study/CMakeFiles/progress.marks dicom/libdicom_base.a \
            build.ninja .ninja_log .ninja_deps CMakeFiles/rules.ninja)
    listed=$(git -C "$repo" status --porcelain --untracked-files=all 2>&1)
    [ "$listed" = "?? .gitignore" ] || fail "git lists what an in-place build writes: $listed"
else
    echo "note: no git here; the ignore file is not checked"
fi

[ "$failures" -eq 0 ] && echo "all cases pass"
exit $((failures > 0))
