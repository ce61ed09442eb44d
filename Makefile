# The two commands of the README: `make run` builds the show optimised and
# starts it; `make test` builds with the sanitizers and runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Where `make install` puts bin/qelv4, bin/xm2wav and their manual pages;
# DESTDIR, as usual, stages the whole tree under another root.
PREFIX ?= /usr/local

.PHONY: run build test tsan bench fuzz picture clean install uninstall web web-test

run: build
	./build/release/qelv4

build:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

install: build
	cmake --install build/release --prefix "$(PREFIX)"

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

# Removes what the last install put in place, as CMake listed it (without
# DESTDIR, so the same DESTDIR must be given again).
uninstall:
	@test -f build/release/install_manifest.txt || { echo "nothing installed from build/release"; exit 1; }
	while IFS= read -r f || [ -n "$$f" ]; do rm -fv -- "$(DESTDIR)$$f"; done < build/release/install_manifest.txt

test:
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)

tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -L tsan

bench:
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	for b in build/bench/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

# Runs every fuzz target for FUZZ_SECONDS each (default 60); see fuzz/run.sh.
FUZZ_SECONDS ?= 60
fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	for f in build/fuzz/fuzz/*/fuzz_*; do [ -x "$$f" ] && sh fuzz/run.sh "$$f" $(FUZZ_SECONDS) || exit 1; done

# The README's picture: the show ten seconds in (the QELV4 logo whole), drawn by
# the show itself.
picture: build
	./build/release/qelv4 --png 10 docs/qelv4.png

clean:
	rm -rf build
