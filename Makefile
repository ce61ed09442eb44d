# The two commands of the README: `make run` builds the show optimised and
# starts it; `make test` builds with the sanitizers and runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Where `make install` puts bin/qelv4, bin/xm2wav and their manual pages;
# DESTDIR, as usual, stages the whole tree under another root.
PREFIX ?= /usr/local

.PHONY: run build test release-test tsan bench fuzz fuzz-ci ci picture clean install uninstall windows windows-test web web-test

run: build
	./build/release/qelv4

build:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# The files the last install wrote, where it wrote them (DESTDIR included,
# which CMake's own manifest leaves out): what uninstall removes.
INSTALLED = build/release/installed_files.txt

install: build
	cmake --install build/release --prefix "$(PREFIX)"
	sed 's|^|$(if $(DESTDIR),$(abspath $(DESTDIR)))|' build/release/install_manifest.txt > $(INSTALLED)

# The show as a web page: build/web/ holds index.html, the script, the
# module and the audio worklet, for any static web server
# (python3 -m http.server -d build/web). The generators run from the
# native build, so those are built first.
HOST_TOOLS = font_compiler logo_compiler bigfont_compiler preset_compiler song_compiler \
	colour_table_compiler mono_table_compiler
web:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target $(HOST_TOOLS)
	cmake --preset web >/dev/null
	cmake --build --preset web -j $(JOBS)

# The page in Chromium (tests/web): the debug build's ctest label `web`.
web-test: web
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -L web

# Removes exactly what the last install wrote, whatever DESTDIR and PREFIX
# are now; folders stay.
uninstall:
	@test -f $(INSTALLED) || { echo "make uninstall: nothing installed from build/release" >&2; exit 1; }
	while IFS= read -r f || [ -n "$$f" ]; do rm -fv -- "$$f"; done < $(INSTALLED)
	rm -f $(INSTALLED)

test:
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)

# The optimised build with its tests: the libraries' own tests (labelled by
# their folder), where a fault of the optimiser or of code that only the
# optimiser exposes shows; the end-to-end runs are `make test`'s.
QUICK_LABELS = ^(data|effects|host|player|synth|textmode|song|tools)$$
release-test:
	cmake --preset release-test >/dev/null
	cmake --build --preset release-test -j $(JOBS)
	ctest --preset release-test -j $(JOBS) -L '$(QUICK_LABELS)'

# Only the programs the thread tests run are built.
tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target test_player test_sound test_host
	ctest --preset tsan -L tsan

bench:
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	for b in build/bench/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

# The Windows programs, cross-built with MinGW-w64: build/windows/qelv4.exe
# and build/windows/tools/xm2wav/xm2wav.exe. `make windows-test` runs their
# tests under Wine (ctest -L windows).
windows:
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

windows-test: windows
	ctest --preset windows -j $(JOBS)

# Runs every fuzz target for FUZZ_SECONDS each (default 60); see fuzz/run.sh.
# fuzz-ci: each on its seeds and then a fixed number of inputs, the same
# every time (FUZZ_RUNS, default 20000).
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 20000
fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	for f in build/fuzz/fuzz/*/fuzz_*; do [ -x "$$f" ] && sh fuzz/run.sh "$$f" $(FUZZ_SECONDS) || exit 1; done

fuzz-ci:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	for f in build/fuzz/fuzz/*/fuzz_*; do [ -x "$$f" ] && FUZZ_RUNS=$(FUZZ_RUNS) sh fuzz/run.sh "$$f" 0 || exit 1; done

# Everything CI runs after installing the packages (.ci/run): the README's
# test command, then the other builds that must keep passing.
ci: test release-test tsan fuzz-ci

# The README's picture: the show ten seconds in (the QELV4 logo whole), drawn by
# the show itself.
picture: build
	./build/release/qelv4 --png 10 docs/qelv4.png

clean:
	rm -rf build
