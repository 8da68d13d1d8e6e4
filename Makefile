# The two everyday commands: `make run` and `make test`. `make bench` runs the benchmarks,
# `make fuzz` the fuzz targets (FUZZ_SECONDS each), `make deb` a Debian package.
BUILD      ?= build
BUILD_SAN  ?= build-sanitize
BUILD_TSAN ?= build-tsan
BUILD_BENCH ?= build-bench
BUILD_FUZZ ?= build-fuzz
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_CC    ?= clang-14
FUZZ_CXX   ?= clang++-14

.PHONY: run test tsan bench bench-cold soak fuzz deps build build-sanitize deb clean format-check

deps:
	@tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Without a desktop session it says so and stops before anything is built.
run:
	@tools/run-korvalin --check
	@$(MAKE) --no-print-directory build
	@tools/run-korvalin $(BUILD)/korvalin

build-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DKORVALIN_SANITIZE=ON >/dev/null
	cmake --build $(BUILD_SAN) -j $(JOBS)

test: build build-sanitize
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The read-ahead's threads under ThreadSanitizer: the core library and its
# tests without Qt; the walk, checksum and comparison tests, and the read-ahead's pieces.
TSAN_TESTS ?= Walk|Crc|Checksum|Compare|Record|ThreadCounts|DirectorySearch|Lookup|Deleted|Gaps|ReadAheadSync|EntryQueue
tsan: deps
	cmake -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALIN_TSAN=ON -DKORVALIN_QT=OFF >/dev/null
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target korvalin_tests korvalin-drive
	cd $(BUILD_TSAN) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# Every C++ source and header of the tree against .clang-format; fails where one is off.
format-check: deps
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror

# A Debian package of the program, built with CPack into $(BUILD_DEB), with
# the hardening Debian builds its packages with.
BUILD_DEB  ?= build-deb
DEB_HARDENING ?= -D_FORTIFY_SOURCE=2 -fstack-protector-strong
# Only what the package holds is built: no tests, and CPack builds nothing more.
deb: deps
	cmake -S . -B $(BUILD_DEB) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
		-DKORVALIN_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
		-DCMAKE_CXX_FLAGS="$(DEB_HARDENING)" -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" >/dev/null
	cmake --build $(BUILD_DEB) -j $(JOBS) --target package-contents
	cd $(BUILD_DEB) && cpack -G DEB
	@ls $(BUILD_DEB)/*.deb

bench: deps
	@tools/install-bench-deps
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DKORVALIN_BENCH=ON >/dev/null
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	cmake --build $(BUILD_BENCH) --target run-bench

# A cold disk: the recording with CRCs against fio and parallel cat over the
# same files (/usr, or COLD_DIR), the page cache dropped before each run. As
# root; not part of `make bench` or CI.
COLD_DIR ?= /usr
bench-cold: deps
	@tools/install-bench-deps
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DKORVALIN_BENCH=ON >/dev/null
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target timed korvalin-cli
	bench/cold_bench.sh $(BUILD_BENCH) $(COLD_DIR)

# A million files recorded through korvalin-drive, with time and peak memory.
soak: deps
	@tools/install-bench-deps
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DKORVALIN_BENCH=ON >/dev/null
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target make_tree timed korvalin-drive
	cmake --build $(BUILD_BENCH) --target run-soak

# Its own build with clang, so the gcc builds above stay as they are.
fuzz: deps
	cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=$(FUZZ_CC) \
		-DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DKORVALIN_FUZZ=ON -DKORVALIN_QT=OFF >/dev/null
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz-targets
	fuzz/run $(BUILD_FUZZ) $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN) $(BUILD_BENCH) $(BUILD_FUZZ) $(BUILD_DEB)
