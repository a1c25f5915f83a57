#!/bin/bash
# scripts/netns when the sandbox cannot be made (here: no unshare on PATH): outside CI a suite
# may run without it and skip its cases; with CI set it must fail instead.
#   netns_without_sandbox_test.sh SOURCE_DIR
set -u
netns="$1/scripts/netns"
failures=0

# expect NAME EXPECTED_STATUS COMMAND...
expect() {
  local name=$1 expected=$2
  shift 2
  local status=0
  "$@" >/dev/null 2>&1 || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED: $name: exit $status, expected $expected"
    failures=$((failures + 1))
  else
    echo "ok: $name: exit $status"
  fi
}

without_tools=(/usr/bin/env -i PATH=/nonexistent HOME=/nonexistent)
expect "--or-skip outside CI runs the command" 0 \
  "${without_tools[@]}" /bin/bash "$netns" --or-skip /bin/sh -c '[ -n "$LUMORA_NETNS_UNAVAILABLE" ]'
expect "no --or-skip outside CI exits 77" 77 "${without_tools[@]}" /bin/bash "$netns" /bin/true
expect "--or-skip with CI set fails" 1 "${without_tools[@]}" CI=true /bin/bash "$netns" --or-skip /bin/true
expect "no --or-skip with CI set fails" 1 "${without_tools[@]}" CI=1 /bin/bash "$netns" /bin/true
expect "an empty CI counts as unset" 0 "${without_tools[@]}" CI= /bin/bash "$netns" --or-skip /bin/true

[ $failures -eq 0 ]
