#!/bin/sh
# Prints, in hexadecimal, the offset from the module's base of the routine table's RoutineLevel word:
# from nm's listing of a shared object, or for a Windows DLL from the linker's map beside it (the
# word's address less the preferred load address). Fails when the listing has no such word.
# Usage: level_word_offset.sh MODULE
set -eu
module=$1
case $module in
*.dll)
  map=${module%.dll}.map
  base=$(sed -n 's/^ *Preferred load address is \([0-9a-fA-F]*\).*/\1/p' "$map")
  address=$(awk '$2 ~ /^\?routineLevel@/ { print $3 }' "$map")
  test -n "$base" && test -n "$address"
  printf '%x\n' $((0x$address - 0x$base))
  ;;
*)
  offset=$(nm "$module" | awk '$3 ~ /routineLevelE$/ { print $1 }')
  test -n "$offset"
  echo "$offset"
  ;;
esac
