#!/usr/bin/env bash
# Builds the libraries the engine links (zlib, libpng, libjpeg-turbo, expat, freetype) for
# WebAssembly from Debian's source packages, plus GoogleTest from Debian's shipped sources, into
# a prefix keyed by their versions: build/web-deps/<key>/prefix. A prefix that is complete is
# reused as it is. Prints the prefix on its last line. Emscripten's own ports cannot be used:
# Debian's emscripten has a frozen cache and ships none.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# Versions of the machine's suite that exist as sources (the security suite's may not).
declare -A versions=(
  [zlib]="1:1.2.13.dfsg-1"
  [libpng1.6]="1.6.39-2+deb12u5"
  [libjpeg-turbo]="1:2.1.5-2"
  [expat]="2.5.0-1+deb12u2"
  [freetype]="2.12.1+dfsg-5+deb12u4"
)
gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev)
emcc_version=$(emcc --version | head -1 | awk '{print $NF}')
key=$(printf '%s\n' "${versions[@]}" "$gtest_version" "$emcc_version" "flags-2" | sha1sum | cut -c1-12)
work="$root/build/web-deps/$key"
prefix="$work/prefix"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# Emscripten's JS optimizer loads acorn from Debian's node modules.
export NODE_PATH=/usr/share/nodejs
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
rm -rf "$work/src"
mkdir -p "$work/src" "$prefix"
log="$work/build.log"
echo "web deps: building into $prefix (log: $log)" >&2

src_dir() { find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1*" | head -1; }

(cd "$work/src" && for p in "${!versions[@]}"; do
  apt-get source -qq --download-only "$p=${versions[$p]}" >>"$log" 2>&1 || {
    echo "web deps: apt-get source $p=${versions[$p]} failed (deb-src lines missing? see $log)" >&2
    exit 1
  }
done
for dsc in ./*.dsc; do dpkg-source -x "$dsc" >>"$log" 2>&1; done)

cflags="-O2 -ffp-contract=off"
cmake_common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix")

# A library already installed into the prefix by an earlier, unfinished run is kept.
step() {
  [ -f "$work/done-$1" ] && return 1
  echo "web deps: $1" >&2
}
done_step() { touch "$work/done-$1"; }

if step zlib; then
  (cd "$(src_dir zlib-)" && CFLAGS="$cflags" emconfigure ./configure --static --prefix="$prefix" &&
    emmake make -j"$jobs" libz.a && emmake make install) >>"$log" 2>&1
  done_step zlib
fi
if step libpng; then
  emcmake cmake -S "$(src_dir libpng1.6-)" -B "$work/b/png" "${cmake_common[@]}" -DPNG_SHARED=OFF \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$prefix" >>"$log" 2>&1
  cmake --build "$work/b/png" -j"$jobs" --target install >>"$log" 2>&1
  done_step libpng
fi
if step libjpeg-turbo; then
  # Its configure probes type sizes by running programs, which a cross build cannot.
  emcmake cmake -S "$(src_dir libjpeg-turbo-)" -B "$work/b/jpeg" "${cmake_common[@]}" \
    -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DSIZE_T=4 -DUNSIGNED_LONG=4 \
    >>"$log" 2>&1
  cmake --build "$work/b/jpeg" -j"$jobs" --target install >>"$log" 2>&1
  done_step libjpeg-turbo
fi
if step expat; then
  emcmake cmake -S "$(src_dir expat-)/expat" -B "$work/b/expat" "${cmake_common[@]}" \
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF >>"$log" 2>&1
  # Its generated config defines XML_DTD empty, which its own "#if XML_DTD == 1" cannot read.
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$work/b/expat/expat_config.h"
  cmake --build "$work/b/expat" -j"$jobs" --target install >>"$log" 2>&1
  done_step expat
fi
if step freetype; then
  emcmake cmake -S "$(src_dir freetype-)" -B "$work/b/freetype" "${cmake_common[@]}" \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_PNG=ON \
    -DFT_REQUIRE_ZLIB=ON -DZLIB_ROOT="$prefix" >>"$log" 2>&1
  cmake --build "$work/b/freetype" -j"$jobs" --target install >>"$log" 2>&1
  done_step freetype
fi
if step googletest; then
  emcmake cmake -S /usr/src/googletest -B "$work/b/gtest" "${cmake_common[@]}" -DBUILD_GMOCK=ON \
    -Dgtest_disable_pthreads=ON -DCMAKE_CXX_FLAGS="$cflags -fexceptions" >>"$log" 2>&1
  cmake --build "$work/b/gtest" -j"$jobs" --target install >>"$log" 2>&1
  done_step googletest
fi

# nlohmann's JSON is headers only; a copy in the prefix keeps the cross build's search inside it.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

touch "$prefix/.complete"
echo "$prefix"
