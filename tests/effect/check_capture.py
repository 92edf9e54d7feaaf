"""Opens a capture of the host's test pattern with Pillow and checks its size and the eight colour
bars of its top half: white, yellow, cyan, green, magenta, red, blue, black.

usage: check_capture.py FILE WIDTH HEIGHT
"""
import sys

from PIL import Image

BARS = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
        (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]


def main(path, width, height):
    with Image.open(path) as image:
        if image.size != (width, height):
            print(f"{path}: {image.size[0]} x {image.size[1]}, not {width} x {height}")
            return 1
        rgb = image.convert("RGB")
        for i, colour in enumerate(BARS):
            # The middle of bar i (columns floor(i·W/8) to floor((i+1)·W/8) - 1), a quarter down.
            x = (i * width // 8 + (i + 1) * width // 8 - 1) // 2
            got = rgb.getpixel((x, height // 4))
            if got != colour:
                print(f"{path}: bar {i} at ({x}, {height // 4}) is {got}, not {colour}")
                return 1
    print(f"{path}: {width} x {height}, colour bars in place")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
