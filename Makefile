# The two commands of the README:
#   make run   installs what the workstation needs, builds it, starts it
#   make test  also installs the test and reference tools, builds the product as `make run`
#              does with its warnings as errors, builds with the sanitizers, runs every test
# Both run no apt at all once everything is installed.
.PHONY: run test deps-run deps-test build-release build-release-check build-test

JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test

deps-run:
	@bash scripts/install-deps.sh run

deps-test:
	@bash scripts/install-deps.sh test

# The workstation alone: no tests, so none of the test tools is required (the benchmarks
# are configured when their library happens to be installed). Warnings stay warnings here.
RELEASE_OPTIONS := -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF
build-release: deps-run
	@cmake -S . -B $(RELEASE_DIR) $(RELEASE_OPTIONS) >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target kestrova

# The product built as `make run` builds it (Release, -O3), with its warnings as errors:
# some warnings come only from the optimiser, which the test build's -O2 never meets.
RELEASE_CHECK_DIR := build/release-check
build-release-check: deps-test
	@cmake -S . -B $(RELEASE_CHECK_DIR) $(RELEASE_OPTIONS) -DKESTROVA_BENCH=OFF -DKESTROVA_WERROR=ON >/dev/null
	@cmake --build $(RELEASE_CHECK_DIR) -j $(JOBS)

# The program keeps its database and patient folders beside itself, so it runs from
# its own folder outside build/ (wiping a build never touches patient data).
PROGRAM_DIR := workstation

run: build-release
	@mkdir -p $(PROGRAM_DIR)
	@cp -f $(RELEASE_DIR)/bin/kestrova $(PROGRAM_DIR)/kestrova
	cd $(PROGRAM_DIR) && ./kestrova

build-test: deps-test
	@cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_SANITIZE=ON -DKESTROVA_TESTS=ON -DKESTROVA_BENCH=ON -DKESTROVA_WERROR=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

# The X server of the GUI tests keeps running between clients (-noreset): by default it
# resets whenever its last client leaves, and a test that connects during that reset is
# refused ("could not connect to display") when no other GUI test happens to be running.
test: build-release-check build-test
	@cd $(TEST_DIR) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \
	  ctest --output-on-failure -j $(JOBS)
