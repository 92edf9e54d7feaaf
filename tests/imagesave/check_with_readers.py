"""Opens every NAME.bmp in a directory with Pillow (40-byte headers only) and ImageMagick (all) and
compares the decoded pixels with NAME.expected: one line per pixel, top row first, each channel
(red, green, blue, alpha) as a stored value and its width in bits.

ImageMagick widens channels by bit shifting rather than scaling (a 4-bit 15 reads as 240) and
narrows wide ones to 8 bits with an off-by-one (a 10-bit 1023 reads as 254), so a reader's 8-bit
value is accepted when its top bits equal the stored value (channels up to 8 bits) or when it is
within 1 of the stored value's top 8 bits (wider channels). Alphas pass under the same rule.
"""
import glob
import os
import struct
import subprocess
import sys

from PIL import Image


def accepts(read, value, bits):
    if bits <= 8:
        return read >> (8 - bits) == value
    return abs(read - (value >> (bits - 8))) <= 1


def expected_pixels(path):
    with open(path) as f:
        return [[int(v) for v in line.split()] for line in f if line.strip()]


def compare(reader, name, decoded, expected, with_alpha):
    failures = 0
    for index, (got, want) in enumerate(zip(decoded, expected)):
        channels = 4 if with_alpha else 3
        for c in range(channels):
            if not accepts(got[c], want[2 * c], want[2 * c + 1]):
                print(f"{reader} {name} pixel {index} channel {'RGBA'[c]}: read {got[c]}, "
                      f"stored {want[2 * c]} of {want[2 * c + 1]} bits")
                failures += 1
                break
    if len(decoded) != len(expected):
        print(f"{reader} {name}: {len(decoded)} pixels read, {len(expected)} written")
        failures += 1
    return failures


def main(directory):
    failures = 0
    checked = {"Pillow": 0, "ImageMagick": 0}
    for bmp in sorted(glob.glob(os.path.join(directory, "*.bmp"))):
        name = os.path.basename(bmp)[:-4]
        expected = expected_pixels(bmp[:-4] + ".expected")
        with open(bmp, "rb") as f:
            header = f.read(18)
        header_size = struct.unpack_from("<I", header, 14)[0]
        has_alpha_mask = header_size == 56
        width, height = 5, 3

        if header_size == 40:
            with Image.open(bmp) as image:
                if image.size != (width, height):
                    print(f"Pillow {name}: size {image.size}")
                    failures += 1
                rgba = list(image.convert("RGBA").getdata())
            failures += compare("Pillow", name, rgba, expected, False)
            checked["Pillow"] += 1

        raw = subprocess.run(["convert", bmp, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
        pixels = [tuple(raw[i:i + 4]) for i in range(0, len(raw), 4)]
        # Alpha is declared only by the 56-byte header's mask; the 40-byte layouts' fourth byte is
        # reserved, and readers rightly show those files opaque.
        failures += compare("ImageMagick", name, pixels, expected, has_alpha_mask)
        checked["ImageMagick"] += 1

    print(f"files checked: Pillow {checked['Pillow']}, ImageMagick {checked['ImageMagick']}; "
          f"{failures} mismatches")
    if checked["Pillow"] != 7 or checked["ImageMagick"] != 19:
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
