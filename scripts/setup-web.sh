#!/usr/bin/env bash
# Installs what the web build and its tests need, from Debian and npm only: Debian's emscripten,
# node and npm, Debian's headless Chromium, dpkg-dev for apt-get source (with deb-src lines for
# the machine's suite when there are none), and puppeteer-core for tests/web (never a browser of
# its own). Quiet and quick when everything is present; uses sudo when not root.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(emscripten nodejs dpkg-dev openjdk-17-jdk-headless libgtest-dev nlohmann-json3-dev)
# Debian's headless shell, else the full browser.
if apt-cache show chromium-headless-shell >/dev/null 2>&1; then
  packages+=(chromium-headless-shell)
else
  packages+=(chromium)
fi
command -v npm >/dev/null 2>&1 || packages+=(npm)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# apt-get source needs source lines; the suite's own (security sources may be missing, so the
# deps script pins versions of the main and updates suites).
sources=/etc/apt/sources.list.d/quobiland-src.sources
updated=false
if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  . /etc/os-release
  echo "setup-web: adding deb-src lines for $VERSION_CODENAME"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$VERSION_CODENAME" "$VERSION_CODENAME" | $sudo tee "$sources" >/dev/null
  $sudo apt-get update -qq
  updated=true
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-web: installing ${missing[*]}"
  $updated || $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# puppeteer-core as the lock file pins it; it downloads no browser.
if [ ! -d tests/web/node_modules/puppeteer-core ] ||
   [ tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]; then
  echo "setup-web: npm ci in tests/web"
  (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
