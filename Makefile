# The two commands of the README: `make run` plays the intro, `make test` runs every
# test. Both install what is missing and build first: `make run` the program
# alone, `make test` everything.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# RELIEF_WERROR=ON (from the command line or the environment) makes every compiler
# warning an error, as CI builds; CMAKE_ARGS adds settings of the build's own,
# e.g. CMAKE_ARGS=-DRELIEF_BENCHMARKS=OFF.
RELIEF_WERROR ?= OFF
CMAKE_ARGS ?=
CONFIGURE = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRELIEF_WERROR=$(RELIEF_WERROR) $(CMAKE_ARGS)

.PHONY: run program test build deps uninstall bench format check-format clean tsan install web web-deps web-test web-bench web-cpu web-profile

run: program
	$(BUILD)/src/relief $(ARGS)

program: deps
	cmake -S . -B $(BUILD) $(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target relief

# The Live suites run in real time (windows under Xvfb, audio threads, the
# terminal) after the rest: several at once, then the few that measure rates
# against the real clock one at a time (tools/live-tests.sh).
test: build check-format
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -E '^Live'
	tools/live-tests.sh $(BUILD)

build: deps
	cmake -S . -B $(BUILD) $(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@tools/install-deps.sh

# The program (stripped), its manual page, desktop entry, icons and AppStream
# metadata under PREFIX (/usr/local by default), staged under DESTDIR when
# given. `make uninstall` removes exactly the files the last install listed in
# the build's install_manifest.txt (give it the same DESTDIR).
install: program
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

uninstall:
	DESTDIR="$(DESTDIR)" tools/uninstall.sh $(BUILD)

# Every test on a ThreadSanitizer build; the live ones run the real program so
# built. Mesa's software renderer, not built for it, is left out of the reports.
tsan: deps
	cmake -S . -B build-tsan $(CONFIGURE) -DRELIEF_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$(CURDIR)/tests/tsan-suppressions.txt" \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

# The web page, build-web/relief.html: emscripten from Debian, libxmp built
# from Debian's source package (once), the intro compiled to WebAssembly.
# emscripten's optimizer needs the acorn module from Debian's node folder.
WEB_BUILD ?= build-web
web: export NODE_PATH := $(if $(NODE_PATH),$(NODE_PATH):)/usr/share/nodejs
web: web-deps
	JOBS=$(JOBS) tools/web/build-libxmp.sh $(WEB_BUILD)
	emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WEB_BUILD) -j $(JOBS)
	@ls -l $(WEB_BUILD)/relief.html

web-deps:
	@tools/install-web-deps.sh

# The web build's tests, through the native build's CTest: the WebAssembly
# renderer and the audio thread's player under node (in machine time, side by
# side), then the page in headless Chromium, in real time, three browsers at
# once (WEB_TEST_JOBS): each case is one show in a browser of its own, and three
# leave the machine room to keep their real-time figures (about 4 minutes in
# all).
WEB_TEST_JOBS ?= 3
web-test: web build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -R '^(WebRenderLight|WebBuild|WebWorkletPlayer)'
	ctest --test-dir $(BUILD) --output-on-failure -j $(WEB_TEST_JOBS) -R '^LiveWebPage'

# The frame's benchmark as WebAssembly under node beside the native one.
web-bench: export NODE_PATH := $(if $(NODE_PATH),$(NODE_PATH):)/usr/share/nodejs
web-bench: web build
	JOBS=$(JOBS) tools/web/build-benchmark.sh $(WEB_BUILD)
	emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WEB_BUILD) -j $(JOBS) --target relief-web-bench
	bench/web-vs-native.sh

# The CPU the web page's renderer and GPU processes use over a whole show,
# beside the program's own window playing it at the same time, by process and
# thread, then the browser's own floor on bare pages (real time, about
# 2.5 minutes).
web-cpu: web build
	/usr/bin/python3 bench/web-cpu.py $(WEB_BUILD)/relief.html $(BUILD)/src/relief

# Where the page's own thread spends its time in 20 s of the show (DevTools'
# sampling profiler, in real time, about 30 s).
web-profile: web
	/usr/bin/python3 bench/web-profile.py $(WEB_BUILD)/relief.html

bench: build
	$(BUILD)/bench/relief-bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

check-format:
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h') && echo "clang-format: clean"

clean:
	rm -rf $(BUILD)
