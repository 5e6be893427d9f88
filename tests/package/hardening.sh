#!/usr/bin/env bash
# The hardening a program was built with, as its ELF file shows it (binutils only, no compiler):
#   hardening.sh PROGRAM
# Each row: what must hold, and the readelf view that shows it. Stack clash probes leave no mark in
# the file and are not checked.
set -euo pipefail
program=${1:?usage: hardening.sh PROGRAM}
fail() { echo "hardening: FAIL: $*" >&2; exit 1; }
command -v readelf >/dev/null && command -v objdump >/dev/null || fail "readelf and objdump (binutils) are missing"
[[ -f $program ]] || fail "$program is missing"

header=$(readelf -hW "$program") dynamic=$(readelf -dW "$program") segments=$(readelf -lW "$program")
symbols=$(readelf --dyn-syms -W "$program")
failed=0
check() { # WHAT TEXT PATTERN: TEXT holds a line matching the extended regular expression PATTERN
  if grep -qE "$3" <<<"$2"; then
    echo "hardening: ok    $1"
  else
    echo "hardening: FAIL  $1 (no match for /$3/)" >&2
    failed=1
  fi
}
check "position-independent executable"     "$header"   'Type: +DYN '
check "PIE flag"                            "$dynamic"  '\(FLAGS_1\).*Flags:.* PIE'
check "bound at start (BIND_NOW)"           "$dynamic"  '\((BIND_NOW|FLAGS)\).*(BIND_NOW|Flags: .*NOW)'
check "bound at start (FLAGS_1 NOW)"        "$dynamic"  '\(FLAGS_1\).*Flags:.* NOW'
check "read-only relocations (GNU_RELRO)"   "$segments" '^ *GNU_RELRO '
check "stack protector (__stack_chk_fail)"  "$symbols"  ' __stack_chk_fail(@|$)'
check "fortified calls (__*_chk)"           "$symbols"  ' __[a-z0-9_]+_chk(@|$)'
# Control-flow protection: the linker marks a program IBT/SHSTK only when every part is marked, and
# bookworm's C start files are not; so the code is judged instead. Compiled with -fcf-protection,
# functions start with an endbr64 landing pad, more of them than there are ret instructions (tail
# calls end many without one); without it only the start files' two or so remain.
read -r pads rets < <(objdump -d --no-show-raw-insn "$program" |
  awk '$2 == "endbr64" {p++} $2 ~ /^ret/ {r++} END {print p + 0, r + 0}')
check "control-flow protection ($pads endbr64 pads for $rets rets)" "$((2 * pads >= rets))" '^1$'
check "no executable stack"                 "$segments" '^ *GNU_STACK .* RW  '
((failed == 0)) || fail "$program lacks some of the hardening above"
echo "hardening: $program ok"
