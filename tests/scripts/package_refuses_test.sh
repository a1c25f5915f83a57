#!/bin/bash
# scripts/package builds the release only from Dear ImGui 1.80, the host's version: any other
# tree is refused before anything is configured, naming the version it found.
#   package_refuses_test.sh SOURCE_DIR
set -u
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumora-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME IMGUI_DIR TEXT: scripts/package exits 1 and says TEXT.
expect_refusal() {
  local name=$1 dir=$2 text=$3 status=0 output
  output=$(env IMGUI_DIR="$dir" "$source_dir/scripts/package" 2>&1) || status=$?
  if [ "$status" -ne 1 ] || [[ $output != *"$text"* ]]; then
    echo "FAILED: $name: exit $status, output: $output"
    failures=$((failures + 1))
  else
    echo "ok: $name: $output"
  fi
}

mkdir -p "$scratch/newer" "$scratch/unknown" "$scratch/empty"
printf '#define IMGUI_VERSION               "1.86"\n' >"$scratch/newer/imgui.h"
printf '// no version line\n' >"$scratch/unknown/imgui.h"
expect_refusal "Dear ImGui 1.86" "$scratch/newer" "holds Dear ImGui 1.86; the release needs 1.80"
expect_refusal "no version" "$scratch/unknown" "of no known version"
expect_refusal "no imgui.h" "$scratch/empty" "no imgui.h"
expect_refusal "IMGUI_DIR unset" "" "set IMGUI_DIR"
if [ -f "$source_dir/.deps/imgui/imgui.h" ]; then
  expect_refusal "Debian's source" "$source_dir/.deps/imgui" "the release needs 1.80"
fi

[ $failures -eq 0 ]
