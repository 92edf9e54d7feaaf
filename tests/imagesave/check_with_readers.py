"""Opens every NAME.bmp in a directory with Pillow (the layouts it reads: every 40-byte header, and
the 108-byte ones whose masks it knows) and ImageMagick (all) and compares the decoded pixels with
NAME.expected: one line per pixel, top row first, each channel (red, green, blue, alpha) as a
stored value and its width in bits. Alpha is compared where the header declares an alpha mask and
the reader decodes one.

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

# The 108-byte layouts whose masks Pillow 9.4 decodes (5-6-5, 1-5-5-5 without its alpha, and 8-bit
# red, green, blue, alpha from the low byte up); it refuses other masks.
PILLOW_MASKED = {"D3DFMT_R5G6B5", "D3DFMT_A1R5G5B5", "D3DFMT_A8B8G8R8"}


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
            header = f.read(14 + 56)
        header_size = struct.unpack_from("<I", header, 14)[0]
        if header_size not in (40, 108):
            print(f"{name}: a {header_size}-byte header")
            failures += 1
            continue
        # Alpha is declared only by the 108-byte header's mask; the 40-byte layouts' fourth byte is
        # reserved, and readers rightly show those files opaque.
        has_alpha_mask = header_size == 108 and struct.unpack_from("<I", header, 14 + 52)[0] != 0
        width, height = 5, 3

        if header_size == 40 or name in PILLOW_MASKED:
            with Image.open(bmp) as image:
                if image.size != (width, height):
                    print(f"Pillow {name}: size {image.size}")
                    failures += 1
                with_alpha = has_alpha_mask and "A" in image.mode
                rgba = list(image.convert("RGBA").getdata())
            failures += compare("Pillow", name, rgba, expected, with_alpha)
            checked["Pillow"] += 1

        raw = subprocess.run(["convert", bmp, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
        pixels = [tuple(raw[i:i + 4]) for i in range(0, len(raw), 4)]
        failures += compare("ImageMagick", name, pixels, expected, has_alpha_mask)
        checked["ImageMagick"] += 1

    print(f"files checked: Pillow {checked['Pillow']}, ImageMagick {checked['ImageMagick']}; "
          f"{failures} mismatches")
    if checked["Pillow"] != 7 + len(PILLOW_MASKED) or checked["ImageMagick"] != 19:
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
