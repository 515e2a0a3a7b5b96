#!/usr/bin/env python3
"""Writes PNG files with python's imaging library into the folder given, one
per colour type and bit depth that it writes (grey of 1, 8 and 16 bits, grey
with alpha, RGB, RGBA, palettes of 1, 2, 4 and 8 bits with and without
transparency), each named after its kind."""
import random
import sys

from PIL import Image

out = sys.argv[1]
random.seed(11)
W, H = 37, 23


def pixels(count, high):
    return [random.randint(0, high) for _ in range(count)]


def save(image, name, **options):
    image.save(f"{out}/{name}.png", **options)


grey = Image.new("L", (W, H))
grey.putdata(pixels(W * H, 255))
save(grey, "L8")
save(grey.convert("1"), "mode1")
deep = Image.new("I;16", (W, H))
deep.putdata(pixels(W * H, 65535))
save(deep, "I16")
save(Image.merge("LA", (grey, grey.transpose(Image.FLIP_LEFT_RIGHT))), "LA8")
rgb = Image.new("RGB", (W, H))
rgb.putdata([tuple(pixels(3, 255)) for _ in range(W * H)])
save(rgb, "RGB8")
rgba = rgb.copy()
rgba.putalpha(grey)
save(rgba, "RGBA8")
for colours, bits in ((2, 1), (4, 2), (16, 4), (256, 8)):
    palette = rgb.quantize(colors=colours)
    save(palette, f"P{bits}", bits=bits)
    save(palette, f"P{bits}-transparent", bits=bits, transparency=bytes((i * 37) % 256 for i in range(colours)))
save(rgb, "RGB8-transparent", transparency=(1, 2, 3))
