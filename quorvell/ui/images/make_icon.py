#!/usr/bin/env python3
"""Draws the window icon: a square baseline JPEG, 1920 x 1920, three components.

Needs python3-pil (Debian). Deterministic: the same file every run.
"""
import sys
from pathlib import Path

from PIL import Image, ImageDraw

SIZE = 1920


def draw() -> Image.Image:
    img = Image.new("RGB", (SIZE, SIZE), (28, 28, 28))
    d = ImageDraw.Draw(img)
    # A rounded tile with six voice "faders" rising left to right: six voices, one instrument.
    d.rounded_rectangle((120, 120, SIZE - 120, SIZE - 120), radius=260, fill=(242, 94, 40))
    d.rounded_rectangle((200, 200, SIZE - 200, SIZE - 200), radius=200, fill=(24, 24, 28))
    heights = [520, 700, 880, 1060, 1240, 1420]
    width, gap = 150, 70
    left = (SIZE - (6 * width + 5 * gap)) // 2
    for i, h in enumerate(heights):
        x = left + i * (width + gap)
        d.rounded_rectangle((x, SIZE - 300 - h, x + width, SIZE - 300), radius=50,
                            fill=(250, 250, 250))
        d.ellipse((x - 20, SIZE - 300 - h - 40, x + width + 20, SIZE - 300 - h + 150),
                  fill=(242, 94, 40))
    return img


def main() -> int:
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("logo.jpg")
    draw().save(out, "JPEG", quality=90, progressive=False, optimize=False, subsampling=2)
    print(f"{out}: {out.stat().st_size} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
