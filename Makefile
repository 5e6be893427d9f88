# procbench: `make run` and `make test` are the two set-up commands; both install what is missing.
# A bare `make` only builds.
BUILD      ?= build
ASAN_BUILD ?= build-asan
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
CONFIGURE   = cmake -S . -B $(1) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=$(2) $(3) >/dev/null
# ctest runs as many entries at once as this machine gives us cores (CTEST_PARALLEL_LEVEL says
# otherwise). Entries that share anything say so with a resource lock; the heavy ones start first.
TEST_JOBS  ?= $(or $(CTEST_PARALLEL_LEVEL),$(shell nproc))

.PHONY: deps build run test test-asan bench demo fuzz coverage install package format clean
.DEFAULT_GOAL := build

deps:
	@bash scripts/install-deps.sh

# Only builds; assumes the packages are there.
build:
	@$(call CONFIGURE,$(BUILD),Release,)
	@cmake --build $(BUILD) --parallel

run:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset): run it in a desktop session, or try 'make demo'"; \
	  exit 1; fi
	@$(MAKE) --no-print-directory deps build
	@cd $(BUILD)/run && exec ../procbench

test: deps build
	@cd $(BUILD) && ctest --output-on-failure --timeout 600 -j$(TEST_JOBS)

# The whole suite again under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer; any
# report fails it. tests/lsan.supp holds the few leak reports of Qt's and fontconfig's own internals.
# Built with clang++ and warnings as errors, so that CI compiles the code once with each compiler
# and keeps both free of warnings.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The Debian package is built with Debian's flags whatever the build, so a package that $(BUILD)
# made from this same tree is taken over rather than built a second time.
test-asan: deps
	@$(call CONFIGURE,$(ASAN_BUILD),RelWithDebInfo,-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DPROCBENCH_SANITIZE=ON -DPROCBENCH_BENCH=OFF -DPROCBENCH_PACKAGE_FROM=$(CURDIR)/$(BUILD)/tests/package/deb)
	@$(SANITIZER_ENV) cmake --build $(ASAN_BUILD) --parallel
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure --timeout 1200 -j$(TEST_JOBS)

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
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz build-cov procbench_*.deb

# Lays the C++ sources out as .clang-format says (scripts/check-format.sh checks it).
.PHONY: format
format:
	@bash scripts/check-format.sh --apply
