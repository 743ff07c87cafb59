# shellcheck shell=bash
# Sourced by the scripts that check a build: each check is a line of its own,
# "ok" or "FAIL", and counted for the summary line they end with.
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "  ok    $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }
check() { # check <description> <command...>
  local description=$1
  shift
  if "$@"; then pass "$description"; else fail "$description"; fi
}
