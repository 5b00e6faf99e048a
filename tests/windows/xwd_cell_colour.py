#!/usr/bin/env python3
"""The background colour of text cells in a window dump (xwd): for each
COL,ROW (from 0) the colour of the cell's pixel one in from its top-left
corner, which no glyph of the console's font reaches, as rrggbb.

Usage: xwd_cell_colour.py DUMP CELL_WIDTH CELL_HEIGHT COL,ROW...
"""
import struct
import sys


def read_dump(path):
    with open(path, "rb") as dump:
        data = dump.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, bits_per_pixel, bytes_per_line = fields[0], fields[11], fields[12]
    byte_order, width, height = fields[7], fields[4], fields[5]
    masks = fields[14:17]
    colours = fields[19]
    if bits_per_pixel != 32:
        sys.exit(f"xwd_cell_colour: {bits_per_pixel} bits a pixel, only 32 are read")
    pixels = data[header_size + 12 * colours:]
    return pixels, bytes_per_line, byte_order, width, height, masks


def channel(value, mask):
    shift = (mask & -mask).bit_length() - 1
    return (value & mask) >> shift


def main():
    path, cell_width, cell_height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    pixels, stride, byte_order, width, height, masks = read_dump(path)
    order = "<I" if byte_order == 0 else ">I"
    out = []
    for cell in sys.argv[4:]:
        col, row = (int(n) for n in cell.split(","))
        x, y = col * cell_width + 1, row * cell_height + 1
        if x >= width or y >= height:
            out.append("outside")
            continue
        (value,) = struct.unpack_from(order, pixels, y * stride + x * 4)
        out.append("%02x%02x%02x" % tuple(channel(value, mask) for mask in masks))
    print(" ".join(out))


main()
