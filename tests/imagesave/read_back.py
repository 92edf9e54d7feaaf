"""Reads one file written by a writer of this library with independent readers and compares the
pixels with the raw values the test derived from the image, top row first.

  read_back.py rgba8 FILE EXPECTED WIDTH HEIGHT
      Pillow and ImageMagick decode to 8-bit red, green, blue, alpha; EXPECTED holds the same
      bytes, which must match exactly.
  read_back.py rgba16 FILE EXPECTED WIDTH HEIGHT
      ImageMagick decodes to 16-bit red, green, blue, alpha and Pillow (which keeps 8 bits of a
      16-bit colour image) to 8-bit ones; EXPECTED holds little-endian 16-bit values, which must
      match exactly, and their high bytes for Pillow.
  read_back.py psnr FILE EXPECTED WIDTH HEIGHT MINIMUM
      Pillow and ImageMagick decode to 8-bit red, green, blue; EXPECTED holds the same bytes, and
      each reader's peak signal-to-noise ratio against them must be above MINIMUM decibels.
  read_back.py float FILE EXPECTED WIDTH HEIGHT ABSOLUTE RELATIVE
      ImageMagick decodes to float red, green, blue; EXPECTED holds little-endian float32 red,
      green, blue. A channel passes within ABSOLUTE + RELATIVE × the pixel's largest expected
      channel. ImageMagick here keeps 16-bit channels in [0, 1], so ABSOLUTE covers its rounding.
"""
import math
import struct
import subprocess
import sys


def decode_rgba8_pillow(path):
    from PIL import Image
    with Image.open(path) as image:
        return image.size, image.convert("RGBA").tobytes()


def decode_rgba8_magick(path):
    # This ImageMagick leaves a bottom-up TGA's rows in file order and reports the orientation
    # (BottomLeft) instead; -auto-orient applies it.
    return subprocess.run(["convert", path, "-auto-orient", "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout


def decode_magick(path, depth, channels):
    return subprocess.run(["convert", path, "-depth", str(depth), "-endian", "LSB", channels + ":-"], check=True,
                          capture_output=True).stdout


def compare(reader, got, expected, pixel_bytes):
    if len(got) != len(expected):
        print(f"{reader}: {len(got)} bytes read, {len(expected)} expected")
        return 1
    for i in range(0, len(expected), pixel_bytes):
        if got[i:i + pixel_bytes] != expected[i:i + pixel_bytes]:
            print(f"{reader}: pixel {i // pixel_bytes} read {got[i:i + pixel_bytes].hex()}, "
                  f"written {expected[i:i + pixel_bytes].hex()}")
            return 1
    return 0


def check_rgba16(path, expected, width, height):
    from PIL import Image
    with Image.open(path) as image:
        size, pillow = image.size, image.convert("RGBA").tobytes()
    failures = 0 if size == (width, height) else 1
    failures += compare("Pillow", pillow, expected[1::2], 4)
    failures += compare("ImageMagick", decode_magick(path, 16, "rgba"), expected, 8)
    return failures


def check_psnr(path, expected, width, height, minimum):
    from PIL import Image
    with Image.open(path) as image:
        size, pillow = image.size, image.convert("RGB").tobytes()
    failures = 0 if size == (width, height) else 1
    for reader, got in (("Pillow", pillow), ("ImageMagick", decode_magick(path, 8, "rgb"))):
        if len(got) != len(expected):
            print(f"{reader}: {len(got)} bytes read, {len(expected)} expected")
            failures += 1
            continue
        squares = sum((a - b) * (a - b) for a, b in zip(got, expected))
        psnr = 99.0 if squares == 0 else 10 * math.log10(255 * 255 * len(expected) / squares)
        print(f"{reader}: PSNR {psnr:.1f} dB")
        failures += psnr <= minimum
    return failures


def decode_float_magick(path):
    # ImageMagick marks an HDR image as linear RGB and would convert it to sRGB on output;
    # relabelling it sRGB keeps the stored values.
    raw = subprocess.run(["convert", path, "-set", "colorspace", "sRGB", "-depth", "32", "-define", "quantum:format=floating-point",
                          "-endian", "LSB", "rgb:-"], check=True, capture_output=True).stdout
    return list(struct.unpack("<%df" % (len(raw) // 4), raw))


def check_rgba8(path, expected, width, height):
    failures = 0
    size, pillow = decode_rgba8_pillow(path)
    if size != (width, height):
        print(f"Pillow: size {size}, written {(width, height)}")
        failures += 1
    for reader, got in (("Pillow", pillow), ("ImageMagick", decode_rgba8_magick(path))):
        if len(got) != len(expected):
            print(f"{reader}: {len(got)} bytes read, {len(expected)} expected")
            failures += 1
            continue
        for i in range(0, len(expected), 4):
            if got[i:i + 4] != expected[i:i + 4]:
                print(f"{reader}: pixel {i // 4} read {tuple(got[i:i + 4])}, written {tuple(expected[i:i + 4])}")
                failures += 1
                break
    return failures


def check_float(path, expected, width, height, absolute, relative):
    want = list(struct.unpack("<%df" % (len(expected) // 4), expected))
    got = decode_float_magick(path)
    if len(got) != 3 * width * height or len(got) != len(want):
        print(f"ImageMagick: {len(got)} values read, {len(want)} expected")
        return 1
    worst = 0.0
    for p in range(0, len(want), 3):
        largest = max(want[p:p + 3])
        for c in range(3):
            error = abs(got[p + c] - want[p + c])
            worst = max(worst, error)
            if error > absolute + relative * largest:
                print(f"ImageMagick: pixel {p // 3} channel {'RGB'[c]} read {got[p + c]!r}, "
                      f"written {want[p + c]!r}")
                return 1
    print(f"ImageMagick: {len(want) // 3} pixels within tolerance, largest error {worst:.3g}")
    return 0


def main(argv):
    mode, path, expected_path, width, height = argv[1], argv[2], argv[3], int(argv[4]), int(argv[5])
    with open(expected_path, "rb") as f:
        expected = f.read()
    if mode == "rgba8":
        failures = check_rgba8(path, expected, width, height)
    elif mode == "rgba16":
        failures = check_rgba16(path, expected, width, height)
    elif mode == "psnr":
        failures = check_psnr(path, expected, width, height, float(argv[6]))
    else:
        failures = check_float(path, expected, width, height, float(argv[6]), float(argv[7]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
