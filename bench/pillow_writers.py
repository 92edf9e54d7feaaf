"""Pillow saving the frame that linked_writers_bench saves, with the same settings, for its report.

  pillow_writers.py RAW WIDTH HEIGHT
      RAW holds the frame's red, green, blue bytes, top row first. Prints, per setting, the
      mean and best time of a save to a file, the mean processor time of this process (the
      benchmark's CPU column, which a busy machine inflates less), and the file's size.
"""
import os
import sys
import tempfile
import time

from PIL import Image, __version__


def measure(image, repeats, **settings):
    times, cpu = [], 0.0
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "frame")
        for _ in range(repeats):
            start, start_cpu = time.perf_counter(), time.process_time()
            image.save(path, **settings)
            times.append(time.perf_counter() - start)
            cpu += time.process_time() - start_cpu
        size = os.path.getsize(path)
    return sum(times) / len(times) * 1e3, min(times) * 1e3, cpu / repeats * 1e3, size


def main(argv):
    raw, width, height = argv[1], int(argv[2]), int(argv[3])
    with open(raw, "rb") as f:
        image = Image.frombytes("RGB", (width, height), f.read())
    print(f"Pillow {__version__}, the same {width} x {height} frame, saved to a file:")
    for name, repeats, settings in (
            ("JPEG quality 90, 4:2:0, baseline", 20, dict(format="JPEG", quality=90, subsampling=2)),
            ("PNG compress_level 1", 5, dict(format="PNG", compress_level=1)),
            ("PNG default level (6)", 3, dict(format="PNG"))):
        mean, best, cpu, size = measure(image, repeats, **settings)
        print(f"  {name:34} {mean:8.1f} ms mean {best:8.1f} ms best {cpu:8.1f} ms CPU {size / 1e6:7.3f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
