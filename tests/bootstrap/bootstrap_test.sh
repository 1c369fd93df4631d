#!/usr/bin/env bash
# The bootstrap's failures, run on a copy of its scripts with stand-ins for every client: a
# failed download shows the client's own lines and what to check, a user who cannot install
# (no root, no sudo, or a sudo that refuses) is stopped before anything runs, every Node.js step
# is given the machine's certificate store, and a success stays quiet. PATH holds only the
# stand-ins and the few real tools the scripts use, so nothing is installed or fetched.
# Usage: bootstrap_test.sh SOURCE_DIR
# The stand-ins' bodies are code for the stand-in to run, not for this script to expand:
# shellcheck disable=SC2016
set -euo pipefail
source_dir=$(cd "${1:?usage: bootstrap_test.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
failures=0

tools=$work/tools
mkdir "$tools"
for tool in bash env true dirname grep tr paste uname rm rmdir mkdir cp ln mktemp tar sha256sum cut tail sed cat; do
  ln -s "$(type -P "$tool")" "$tools/$tool"
done

# A fresh copy of the scripts and of the stand-ins. The stand-ins note each call in $case/calls;
# a Debian package counts as installed unless $case/missing exists.
setup() {
  case_dir=$work/$1
  mkdir -p "$case_dir/repo/scripts" "$case_dir/bin" "$case_dir/deps" "$case_dir/home"
  cp -r "$source_dir/scripts/bootstrap" "$source_dir/scripts/quietly" "$source_dir/scripts/bootstrap-node" \
    "$case_dir/repo/scripts/"
  stand_in id 'echo 0'
  stand_in dpkg-query "[ -e '$case_dir/missing' ] || printf 'install ok installed'"
  stand_in node 'echo v22.12.0'
  stand_in npm 'echo "added 1 package in 1s"'
  stand_in apt-get 'exit 0'
}

stand_in() {
  printf '#!%s\necho "%s $*" >>"%s"\n%s\n' "$tools/bash" "$1" "$case_dir/calls" "$2" >"$case_dir/bin/$1"
  chmod +x "$case_dir/bin/$1"
}

# Runs the copied bootstrap, with the caller's VARIABLE=VALUE arguments in its environment; its
# status goes to $status, its standard error to $case_dir/err.
bootstrap() {
  status=0
  env -i PATH="$case_dir/bin:$tools" HOME="$case_dir/home" KEVRANO_DEPS_DIR="$case_dir/deps" \
    KEVRANO_NODE_DIR="$case_dir/node" "$@" "$tools/bash" "$case_dir/repo/scripts/bootstrap" \
    >"$case_dir/out" 2>"$case_dir/err" || status=$?
}

# SQLite already in place, so that only the web packages are left to fetch.
sqlite_present() {
  local sqlite
  sqlite=$case_dir/deps/$(sed -n 's/^sqlite_tarball=//p' "$source_dir/scripts/bootstrap")
  mkdir -p "$sqlite" && touch "$sqlite/sqlite3.c" "$sqlite/sqlite3.h"
}

fail() {
  echo "FAIL $name: $*" >&2
  sed 's/^/  | /' "$case_dir/err" >&2
  failures=$((failures + 1))
}
expect_failure_with() {
  [ "$status" -ne 0 ] || fail "the bootstrap succeeded"
  local line
  for line in "$@"; do grep -q -F -- "$line" "$case_dir/err" || fail "no \"$line\""; done
}

npm_refusal='echo "npm error code UNABLE_TO_GET_ISSUER_CERT_LOCALLY" >&2
echo "npm error unable to get local issuer certificate" >&2
exit 1'
hint='bootstrap: if a download failed, check the network connection'
certificate_hint='bootstrap: a certificate on the way is not trusted. A proxy that inspects HTTPS needs its'

name='a failed SQLite download shows npm'"'"'s own lines and the certificate store it was given'
setup sqlite
stand_in npm "$npm_refusal"
touch "$case_dir/store.crt"
bootstrap SSL_CERT_FILE="$case_dir/store.crt"
expect_failure_with 'bootstrap: fetching SQLite failed (exit status 1):' \
  '  npm error code UNABLE_TO_GET_ISSUER_CERT_LOCALLY' '  npm error unable to get local issuer certificate' \
  "$certificate_hint" "Node.js and npm were given the certificates in $case_dir/store.crt (NODE_EXTRA_CA_CERTS)" \
  "$hint"

name='a failed npm ci shows npm'"'"'s own lines'
setup ci
sqlite_present
mkdir "$case_dir/repo/ui" && echo '{}' >"$case_dir/repo/ui/package-lock.json"
stand_in npm "$npm_refusal"
bootstrap
expect_failure_with 'bootstrap: npm ci in ui failed (exit status 1):' \
  '  npm error unable to get local issuer certificate' "$hint"

if [ "$(uname -sm)" = 'Linux x86_64' ]; then
  name='a failed install of the locked Node.js shows npm'"'"'s own lines'
  setup locked-node
  stand_in node '[ "$1" = --version ] && echo v18.20.4'
  stand_in npm "$npm_refusal"
  bootstrap
  expect_failure_with 'bootstrap: installing the locked Node.js failed (exit status 1):' \
    '  npm error code UNABLE_TO_GET_ISSUER_CERT_LOCALLY' "$hint"
fi

name='a failed Debian install shows apt'"'"'s own lines'
setup apt
touch "$case_dir/missing"
stand_in apt-get '[ "$1" = update ] && exit 0
echo "E: Failed to fetch http://deb.example/pool/cmake.deb  Certificate verification failed" >&2
exit 100'
bootstrap
expect_failure_with 'bootstrap: installing the Debian packages failed (exit status 100):' \
  '  E: Failed to fetch http://deb.example/pool/cmake.deb  Certificate verification failed' "$certificate_hint" "$hint"
! grep -q 'before that' "$case_dir/err" || fail "a quiet apt-get update was quoted"

name='a failed Debian install after an apt-get update without a network shows the update'"'"'s warnings'
setup apt-offline
touch "$case_dir/missing"
stand_in apt-get 'if [ "$1" = update ]; then
  echo "W: Failed to fetch http://deb.example/dists/bookworm/InRelease  Temporary failure resolving '"'deb.example'"'" >&2
  echo "W: Some index files failed to download. They have been ignored, or old ones used instead." >&2
  exit 0
fi
echo "E: Unable to locate package cmake" >&2
exit 100'
bootstrap
expect_failure_with 'bootstrap: installing the Debian packages failed (exit status 100):' \
  '  E: Unable to locate package cmake' 'bootstrap: before that, apt-get update said:' \
  "  W: Failed to fetch http://deb.example/dists/bookworm/InRelease  Temporary failure resolving 'deb.example'" \
  '  W: Some index files failed to download.' 'apt: Acquire::http::Proxy in /etc/apt/apt.conf.d/' "$hint"
! grep -q -F "$certificate_hint" "$case_dir/err" || fail "a network failure was taken for a certificate one"

name='a user without root and without sudo is stopped at once, in one line'
setup no-sudo
touch "$case_dir/missing"
stand_in id 'echo 1000'
bootstrap
expect_failure_with 'bootstrap: the installs need root or sudo' 'apt-get install -y build-essential cmake'
[ "$(wc -l <"$case_dir/err")" -eq 1 ] || fail "more than one line"
! grep -q -e '^apt-get' -e '^npm' -e '^node' "$case_dir/calls" || fail "it went on: $(cat "$case_dir/calls")"

name='a user whom sudo refuses is stopped before the installs with what to run as root'
setup sudo-refuses
touch "$case_dir/missing"
stand_in id 'echo 1000'
stand_in sudo '[ "$1" = -n ] && { echo "sudo: a password is required" >&2; exit 1; }
echo "alice is not in the sudoers file." >&2
exit 1'
bootstrap
expect_failure_with 'alice is not in the sudoers file.' \
  'bootstrap: sudo refused the installs; as root run `apt-get update && apt-get install -y build-essential cmake'
! grep -q -e 'apt-get' -e '^npm' "$case_dir/calls" || fail "it went on: $(cat "$case_dir/calls")"
! grep -q -e 'failed' -e "$hint" "$case_dir/err" || fail "the refusal was taken for a failed download"

# Sudo without a password, and sudo that asks for one (the stand-in takes it): asked first, then
# every install goes through it.
for asks in no yes; do
  name="a user without root but with sudo installs through sudo (password asked: $asks)"
  setup "sudo-$asks"
  touch "$case_dir/missing"
  stand_in id 'echo 1000'
  if [ "$asks" = yes ]; then stand_in sudo '[ "$1" = -n ] && exit 1; exec "$@"'; else stand_in sudo '[ "$1" = -n ] && shift; exec "$@"'; fi
  sqlite_present
  bootstrap
  [ "$status" -eq 0 ] || fail "status $status"
  asked='sudo -n true'
  [ "$asks" = yes ] && asked+=$'\nsudo true'
  [ "$(grep '^sudo' "$case_dir/calls" | head -n "$(wc -l <<<"$asked")")" = "$asked" ] || fail "sudo was not asked first"
  [ "$asks" = no ] || grep -q 'needs sudo' "$case_dir/err" || fail "the prompt was not explained"
  grep -q '^sudo apt-get update -qq' "$case_dir/calls" || fail "no apt-get update through sudo"
  grep -q '^sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq build-essential' "$case_dir/calls" ||
    fail "no install through sudo"
done

# The store named by SSL_CERT_FILE (else Debian's), the caller's own choice, and a machine without
# one: $expected is what every npm call must have seen.
for store in machine own none; do
  name="every Node.js step is given the certificate store ($store)"
  setup "store-$store"
  sqlite_present
  mkdir "$case_dir/repo/ui" && echo '{}' >"$case_dir/repo/ui/package-lock.json"
  # On x86-64 an old node makes the locked one be installed first, one more Node.js step.
  [ "$(uname -sm)" = 'Linux x86_64' ] && stand_in node '[ "$1" = --version ] && echo v18.20.4'
  stand_in npm 'echo "  NODE_EXTRA_CA_CERTS=${NODE_EXTRA_CA_CERTS-unset}" >>"$(dirname "$0")/../calls"'
  touch "$case_dir/store.crt"
  case $store in
    machine) bootstrap SSL_CERT_FILE="$case_dir/store.crt"; expected=$case_dir/store.crt ;;
    own) bootstrap SSL_CERT_FILE="$case_dir/store.crt" NODE_EXTRA_CA_CERTS=/etc/proxy.pem; expected=/etc/proxy.pem ;;
    none) bootstrap SSL_CERT_FILE="$case_dir/absent.crt"; expected='unset' ;;
  esac
  [ "$status" -eq 0 ] || fail "status $status"
  steps=$(grep -c '^npm ' "$case_dir/calls" || true)
  [ "$steps" -ge 1 ] || fail "no Node.js step ran"
  [ "$(grep -c -x -F "  NODE_EXTRA_CA_CERTS=$expected" "$case_dir/calls" || true)" = "$steps" ] ||
    fail "not every step had $expected: $(cat "$case_dir/calls")"
done

name='a success stays quiet'
setup quiet
sqlite_present
mkdir "$case_dir/repo/ui" && echo '{}' >"$case_dir/repo/ui/package-lock.json"
bootstrap
[ "$status" -eq 0 ] || fail "status $status"
[ "$(cat "$case_dir/err" "$case_dir/out")" = 'bootstrap: npm ci in ui' ] || fail "it said more than it does"
grep -q '^npm ci' "$case_dir/calls" || fail "npm ci did not run"

[ "$failures" -eq 0 ] && echo "bootstrap failures: all cases passed"
exit $((failures > 0))
