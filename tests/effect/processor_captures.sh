#!/bin/sh
# The processor matrix's captures: the host draws frames whose capture runs through the routine
# table (half floats, through HalfToFloatArray, a row or a value per call) and the conversion
# engine's dithered path, and a frame it resized with its own copy of the library; each capture,
# through the shared object and through the DLL on the emulated processor, must be the shared
# object's capture on the emulator's default processor byte for byte.
# Usage: processor_captures.sh reference DIRECTORY EMULATOR HOST SHARED_OBJECT
#        processor_captures.sh check DIRECTORY EMULATOR MODEL HOST SHARED_OBJECT DLL
# The references are kept in DIRECTORY, each model's captures in a folder of its own there.
set -u
mode=$1 directory=$2 emulator=$3
shift 3
if [ "$mode" = check ]; then model=$1; shift; fi
host=$1 shared=$2 dll=${3:-}

# name and host options; every frame is 200 x 60.
cases='half-float|--format A16B16G16R16F
half-float-two-channels|--format G16R16F
sixteen-bit-dithered|--format A16B16G16R16
resized|--render-size 400x120 --filter box'

capture() {  # PROCESSOR-OPTIONS MODULE OPTIONS FILE
  rm -f "$4"
  # shellcheck disable=SC2086
  "$emulator" $1 "$host" --module "$2" --quiet --size 200x60 $3 --idle-frames 0 --frames 1 --save-as "$4" >/dev/null &&
    test -s "$4"
}

mkdir -p "$directory"
status=0 count=0
while IFS='|' read -r name options; do
  reference=$directory/reference-$name.bmp
  if [ "$mode" = reference ]; then
    capture "" "$shared" "$options" "$reference" || { echo "$name: no reference capture"; status=1; }
    continue
  fi
  mkdir -p "$directory/$model"
  for module in "$shared" "$dll"; do
    file=$directory/$model/$(basename "$module")-$name.bmp
    if ! capture "-cpu $model" "$module" "$options" "$file"; then
      echo "$name through $(basename "$module") on $model: the capture failed"; status=1
    elif ! cmp -s "$file" "$reference"; then
      echo "$name through $(basename "$module") on $model: differs from the default processor's capture"; status=1
    else
      count=$((count + 1))
    fi
  done
done <<EOT
$cases
EOT
if [ "$mode" = check ] && [ $status -eq 0 ]; then echo "$count captures on $model equal the default processor's"; fi
exit $status
