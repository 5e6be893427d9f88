# procbench: `make run` and `make test` are the two set-up commands; both install what is missing.
# A bare `make` only builds.
# Every build folder, its compiler and flags, and the sanitizer options its tests run with are
# CMakePresets.json's: release in build/, asan in build-asan/, fuzz in build-fuzz/, coverage in
# build-cov/. `cmake --preset NAME` configures one by hand as these targets do. Ninja builds with
# as many compilers as this machine gives us cores (CMAKE_BUILD_PARALLEL_LEVEL says otherwise).
BUILD      := build
# ctest runs as many entries at once as this machine gives us cores (CTEST_PARALLEL_LEVEL says
# otherwise). Entries that share anything say so with a resource lock; the heavy ones start first.
TEST_JOBS  ?= $(or $(CTEST_PARALLEL_LEVEL),$(shell nproc))

.PHONY: deps build run test test-asan bench demo fuzz coverage install package format clean
.DEFAULT_GOAL := build

deps:
	@bash scripts/install-deps.sh

# Only builds; assumes the packages are there (Ninja among them: make deps installs it).
build:
	@cmake --preset release >/dev/null
	@cmake --build --preset release

run:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset): run it in a desktop session, or try 'make demo'"; \
	  exit 1; fi
	@$(MAKE) --no-print-directory deps build
	@cd $(BUILD)/run && exec ../procbench

test: deps build
	@ctest --preset release -j$(TEST_JOBS)

# The whole suite again under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer; any
# report fails it (the asan preset sets the options for its build and its tests). Built with
# clang++ and warnings as errors, so that CI compiles the code once with each compiler and keeps
# both free of warnings. The Debian package is built with Debian's flags whatever the build, so a
# package that build/ made from this same tree is taken over rather than built a second time.
test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan -j$(TEST_JOBS)

bench: deps build
	@bash scripts/bench.sh $(BUILD)

# The screenshots go to build/demo/; REFRESH=1 writes them over the README's, in docs/screenshots/.
demo: deps build
	@bash scripts/demo.sh $(BUILD) $(if $(REFRESH),docs/screenshots,$(BUILD)/demo)

fuzz: deps
	@bash scripts/fuzz.sh $${FUZZ_SECONDS:-600}

# Line and branch coverage of src/imaging from the tests plus the fuzz corpus: build-cov/html.
coverage: deps
	@bash scripts/coverage.sh

install: build
	@cmake --install $(BUILD)

# The Debian package procbench_<version>_<arch>.deb, built by dpkg-buildpackage from a copy of the
# tree in $(BUILD)/deb and left here: apt install ./procbench_*.deb
package: deps
	@rm -f procbench_*.deb
	@deb=$$(bash scripts/deb.sh $(BUILD)/deb) && cp "$$deb" .
	@ls procbench_*.deb

clean:
	rm -rf $(BUILD) build-asan build-fuzz build-cov procbench_*.deb

# Lays the C++ sources out as .clang-format says (scripts/check-format.sh checks it).
.PHONY: format
format:
	@bash scripts/check-format.sh --apply
