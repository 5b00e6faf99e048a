#!/usr/bin/env bash
# Installed like other programs: `cmake --install` and the Debian package of
# `cpack -G DEB` both give a vninstall that runs and a manual page that man
# reads. The package is unpacked into a scratch root with dpkg-deb.
# Without cpack, dpkg-deb or man it is skipped (exit 77), except in CI.
set -euo pipefail
build=$(dirname "$VN_BIN")
scratch=$(mktemp -d /tmp/vn-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0

for tool in cpack dpkg-deb man; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done

check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok   - $1"
  else
    printf 'FAIL - %s\n       expected: %q\n       actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

version=$("$VN_BIN" --version)
check "the built program names its version" yes \
  "$(grep -qE '^vninstall [0-9]+\.[0-9]+\.[0-9]+$' <<<"$version" && echo yes || echo no)"

# The manual page through man: its sections, the options and the environment.
read_page() { MANWIDTH=80 man -l -P cat "$1" 2>"$scratch/man.err"; }
check_page() {  # check_page WHERE PAGE
  local text
  text=$(read_page "$2")
  check "$1: man reads the page without a warning" "" "$(cat "$scratch/man.err")"
  local part
  for part in NAME SYNOPSIS OPTIONS KEYS FILES "EXIT STATUS" ENVIRONMENT --lines "--answers FILE" \
    --help --version NO_COLOR COLORTERM TERM "$version"; do
    check "$1: the page has $part" yes "$(grep -qF -- "$part" <<<"$text" && echo yes || echo no)"
  done
}

# cmake --install into a prefix.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check "install: the program runs" "$version" "$("$scratch/prefix/bin/vninstall" --version)"
check_page install "$scratch/prefix/share/man/man1/vninstall.1.gz"

# cpack -G DEB, unpacked into a scratch root.
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/*.deb)
check "package: its name" vninstall "$(dpkg-deb -f "$deb" Package)"
check "package: its version" "${version#vninstall }" "$(dpkg-deb -f "$deb" Version)"
dpkg-deb -x "$deb" "$scratch/root"
check "package: the program runs" "$version" "$("$scratch/root/usr/bin/vninstall" --version)"
check "package: the program, the page, its changelog and copyright, nothing else" \
  "$(printf '%s\n' ./usr/bin/vninstall ./usr/share/doc/vninstall/changelog.gz \
    ./usr/share/doc/vninstall/copyright ./usr/share/man/man1/vninstall.1.gz)" \
  "$(cd "$scratch/root" && find . -type f | sort)"
check_page package "$scratch/root/usr/share/man/man1/vninstall.1.gz"
check "package: the changelog names this version" yes \
  "$(zcat "$scratch/root/usr/share/doc/vninstall/changelog.gz" |
    grep -qF "vninstall (${version#vninstall })" && echo yes || echo no)"

# Debian's own checker finds no error and no warning (where it is installed;
# CI installs it).
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$scratch/lintian.out" 2>&1 && held=yes || held=no
  check "package: lintian finds no error or warning" yes "$held"
  [ "$held" = yes ] || cat "$scratch/lintian.out"
elif [ "${CI:-}" = true ]; then
  check "package: lintian is installed in CI" yes no
else
  echo "skip - lintian is not installed"
fi
# It answers as the installed program would: a set-up from an answers file.
(cd "$scratch" && printf 'mod = A\nwave = B\n' | "$scratch/root/usr/bin/vninstall" --answers - >/dev/null)
check "package: the program writes VN.CFG" "$(printf 'B\r\nA\r\n1140\r\n_')" "$(cat "$scratch/VN.CFG"; printf _)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
