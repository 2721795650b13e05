#!/usr/bin/env python3
"""Writes the stand-in firmware images this build carries.

The maker's images are not ours to ship, so the updater carries stand-ins of the
same roles, sizes and formats. The output is deterministic: running this again
gives byte-identical files.
"""
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

USB_BLOCKS = 219
VOICE_UPDATE_HELPER_SIZE = 41_952
UI_FIRMWARE_PART1_SIZE = 640_488
UI_FIRMWARE_PART2_SIZE = 936_538
VOICE_FIRMWARE_SIZE = 616_717

UF2_MAGIC_START0 = 0x0A324655
UF2_MAGIC_START1 = 0x9E5D5157
UF2_MAGIC_END = 0x0AB16F30
UF2_FLAG_FAMILY_ID_PRESENT = 0x00002000
RP2040_FAMILY_ID = 0xE48BFF56
RP2040_XIP_BASE = 0x10000000


def noise(seed: int, length: int) -> bytes:
    """xorshift32 bytes: looks like code to a compressor, costs nothing to regenerate."""
    state = seed & 0xFFFFFFFF or 1
    out = bytearray(length)
    for i in range(length):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        out[i] = state & 0xFF
    return bytes(out)


def crc32_mpeg2(data: bytes) -> int:
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc


def usb_firmware() -> bytes:
    payload = noise(0x55F2, USB_BLOCKS * 256)
    blocks = []
    for n in range(USB_BLOCKS):
        header = struct.pack(
            "<8I",
            UF2_MAGIC_START0,
            UF2_MAGIC_START1,
            UF2_FLAG_FAMILY_ID_PRESENT,
            RP2040_XIP_BASE + n * 256,
            256,
            n,
            USB_BLOCKS,
            RP2040_FAMILY_ID,
        )
        data = payload[n * 256:(n + 1) * 256].ljust(476, b"\0")
        blocks.append(header + data + struct.pack("<I", UF2_MAGIC_END))
    return b"".join(blocks)


def cortex_m_image(seed: int, size: int) -> bytes:
    """A raw STM32 flash image: vector table first (stack top in SRAM, handlers in flash)."""
    stack_top = 0x20020000
    vectors = [stack_top] + [0x08000000 + 0x200 + 4 * i | 1 for i in range(47)]
    table = struct.pack("<48I", *vectors)
    return table + noise(seed, size - len(table))


def ui_firmware_part1() -> bytes:
    """An RP2040 flash image: a 256-byte second-stage boot block (252 bytes + CRC) first."""
    boot2 = noise(0xB002, 252)
    boot2 += struct.pack("<I", crc32_mpeg2(boot2))
    return boot2 + noise(0x0A11, UI_FIRMWARE_PART1_SIZE - 256)


def main() -> int:
    images = {
        "usb_firmware.uf2": usb_firmware(),
        "voice_update_helper.bin": cortex_m_image(0x4E1F, VOICE_UPDATE_HELPER_SIZE),
        "ui_firmware_part1.bin": ui_firmware_part1(),
        "ui_firmware_part2.bin": noise(0x9E5E, UI_FIRMWARE_PART2_SIZE),
        "voice_firmware.bin": cortex_m_image(0x70CE, VOICE_FIRMWARE_SIZE),
    }
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE
    for name, data in images.items():
        (out / name).write_bytes(data)
        print(f"{name}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
