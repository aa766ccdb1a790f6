#!/usr/bin/python3
"""Draws labmap's pictures into resources/. Run by hand: tools/make_pictures.py"""

import io
import os
import random
import struct
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFilter

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources")

# ---------------------------------------------------------------- classroom

ROOM_W, ROOM_H = 640, 430
GREEN = (9, 142, 37)
WOOD = (244, 195, 137)
TAN = (212, 158, 98)  # faint enough that the app's own computer markers stand out

TEACHER_DESK = (248, 16, 373, 49)
DESK_X0, DESK_X1, DESK_H = 56, 567, 33
DESK_TOPS = (73, 133, 193, 251, 309, 369)
SEAT_X = [round(90 + i * 440 / 9) for i in range(10)]

# The JPEG size is tuned so the file stays near what the app shipped with.
JPEG_TARGET = 35530
SS = 4  # supersampling for smooth desk edges
GRAIN = 0.35  # how strongly the wood grain shows


def computer_centres():
    """Centres of the 61 computers: teacher first, then row by row."""
    x0, y0, x1, y1 = TEACHER_DESK
    out = [((x0 + x1 + 1) / 2, (y0 + y1 + 1) / 2)]
    for top in DESK_TOPS:
        out += [(x, top + DESK_H / 2) for x in SEAT_X]
    return out


def wood_grain(w, h, seed):
    """A faint horizontal grain, so the desks do not look like flat plastic."""
    rnd = random.Random(seed)
    # Blur by stretching coarse noise: fine streaks across, slow drift along.
    streaks = Image.new("L", (1, h // 2))
    streaks.putdata([rnd.randint(0, 255) for _ in range(h // 2)])
    streaks = streaks.resize((w, h), Image.BILINEAR)
    drift = Image.new("L", (w // 24, 1))
    drift.putdata([rnd.randint(0, 255) for _ in range(w // 24)])
    drift = drift.resize((w, h), Image.BILINEAR)
    return Image.blend(streaks, drift, 0.35)


def draw_computer(d, cx, cy, s):
    """Monitor over keyboard, outlined only; coordinates are in final pixels."""
    def box(x0, y0, x1, y1, width=1):
        d.rectangle((x0 * s, y0 * s, x1 * s - 1, y1 * s - 1), outline=TAN, width=width * s)

    mx0 = round(cx - 10)
    my0 = round(cy - 14)
    box(mx0, my0, mx0 + 20, my0 + 18)
    box(mx0 + 3, my0 + 3, mx0 + 17, my0 + 15)  # screen inside the bezel
    kx0 = round(cx - 12)
    ky0 = my0 + 21
    box(kx0, ky0, kx0 + 24, ky0 + 5)


def draw_classroom():
    s = SS
    big = Image.new("RGB", (ROOM_W * s, ROOM_H * s), GREEN)
    d = ImageDraw.Draw(big)

    desks = [(TEACHER_DESK, 6)]
    desks += [((DESK_X0, t, DESK_X1, t + DESK_H - 1), DESK_H / 2) for t in DESK_TOPS]

    mask = Image.new("L", big.size, 0)
    md = ImageDraw.Draw(mask)
    for (x0, y0, x1, y1), r in desks:
        md.rounded_rectangle((x0 * s, y0 * s, (x1 + 1) * s - 1, (y1 + 1) * s - 1),
                             radius=r * s, fill=255)
    grain = wood_grain(ROOM_W, ROOM_H, 7).resize(big.size, Image.BILINEAR)
    dark = Image.new("RGB", big.size, (226, 172, 114))
    light = Image.new("RGB", big.size, (250, 206, 152))
    wood = Image.composite(light, dark, grain)
    wood = Image.blend(Image.new("RGB", big.size, WOOD), wood, GRAIN)
    big.paste(wood, (0, 0), mask)

    # A thin darker rim gives the desks some edge against the green.
    rim = Image.new("L", big.size, 0)
    rd = ImageDraw.Draw(rim)
    for (x0, y0, x1, y1), r in desks:
        rd.rounded_rectangle((x0 * s, y0 * s, (x1 + 1) * s - 1, (y1 + 1) * s - 1),
                             radius=r * s, outline=255, width=s)
    big.paste((205, 150, 92), (0, 0), rim)

    for cx, cy in computer_centres():
        draw_computer(d, cx, cy + 2, s)

    return big.resize((ROOM_W, ROOM_H), Image.LANCZOS)


def encode_jpeg(img, quality):
    buf = io.BytesIO()
    img.save(buf, "JPEG", quality=quality, progressive=True, subsampling="4:2:0",
             optimize=True)
    return buf.getvalue()


def classroom_jpeg():
    img = draw_classroom()
    best = None
    for q in range(50, 101):
        data = encode_jpeg(img, q)
        if best is None or abs(len(data) - JPEG_TARGET) < abs(len(best[1]) - JPEG_TARGET):
            best = (q, data)
    q, data = best
    # libjpeg writes JFIF 1.01; refuse anything else rather than ship a surprise.
    if data[6:11] != b"JFIF\0" or data[11:13] != b"\x01\x01":
        raise RuntimeError("unexpected JFIF header")
    return q, data


# ---------------------------------------------------------------- AddPc.bmp

def grid_image(rows, palette):
    h, w = len(rows), len(rows[0])
    img = Image.new("RGBA", (w, h))
    px = img.load()
    for y, row in enumerate(rows):
        if len(row) != w:
            raise ValueError("row %d is %d wide, not %d" % (y, len(row), w))
        for x, ch in enumerate(row):
            px[x, y] = palette[ch]
    return img


ADDPC_ROWS = [
    "................................",
    "................................",
    "..KKKKKKKKKKKKKKKKKKKKKKKKKKKK..",
    "..KhhhhhhhhhhhhhhhhhhhhhhhhhhK..",
    "..KhkkkkkkkkkkkkkkkkkkkkkkkkgK..",
    "..KhkSSSSSSSSSSSSSSSSSSSSSSkgK..",
    "..KhkSSSSSSSSSSSSSSSSSSSSSSkgK..",
    "..KhkSSSSSSSSSSSSSSSSSSSSSSkgK..",
    "..KhkSSSSSSSSSSSSSSSSSSSSSSkgK..",
    "..KhkSSSSSSSSSSSSSSSSSSSSSSkgK..",
    "..KhkSSSSSSSSSSSSSSSSSSSSSSkgK..",
    "..KhkSSSSSSSSSSSSSSSSSSSSSSkgK..",
    "..KhkSSSSSSSSSSSSSSSSSSSSSSkgK..",
    "..KhkSSSSSSSSSSSSSSSSSSSSSSkgK..",
    "..KhkSSSSSSSSSSSSSSSSSSSSSSkgK..",
    "..KhkSSSSSSSSSSSSSSSSSSSSSSkgK..",
    "..KhkSSSSSSSSSSSSSSSSSSSSSSkgK..",
    "..KhkkkkkkkkkkkkkkkkkkkkkkkkgK..",
    "..KhgggggggggggggggggggggggLgK..",
    "..KKKKKKKKKKKKKKKKKKKKKKKKKKKK..",
    ".............KgggDK.............",
    ".............KgggDK.............",
    "..........KKKKKKKKKKKK..........",
    ".........KhhhhhhhhhhhgK.........",
    "..........KKKKKKKKKKKK..........",
    "................................",
    "..KKKKKKKKKKKKKKKKKKKKKKKKKKKK..",
    ".KkwwkwwkwwkwwkwwkwwkwwkwwkwwkK.",
    ".KkwkwwkwwkwwkwwkwwkwwkwwkwwkwK.",
    ".KkwwkwwkwwwwwwwwwwwwwwwkwwkwwK.",
    "..KKKKKKKKKKKKKKKKKKKKKKKKKKKK..",
    "................................",
]

ADDPC_PALETTE = {
    ".": (240, 242, 245, 255),
    "K": (38, 44, 52, 255),
    "h": (214, 219, 225, 255),
    "g": (160, 168, 178, 255),
    "k": (88, 96, 106, 255),
    "D": (104, 112, 122, 255),
    "w": (226, 230, 235, 255),
    "L": (70, 200, 90, 255),  # power light
    "S": None,
}


def screen_colour(x, y, x0, y0, w, h):
    """Blue that darkens downwards, with a diagonal gloss stripe top-left."""
    t = (y - y0) / (h - 1)
    r, g, b = (70 - 40 * t, 140 - 60 * t, 235 - 45 * t)
    u = (x - x0) + (y - y0)
    if 3 <= u <= 6 and y - y0 < 8:
        r, g, b = r + 70, g + 60, b + 20
    return (int(r), int(g), int(min(255, b)), 255)


def draw_addpc():
    if len(ADDPC_ROWS) != 32:
        raise ValueError("AddPc grid has %d rows" % len(ADDPC_ROWS))
    pal = dict(ADDPC_PALETTE)
    pal["S"] = (0, 0, 0, 255)
    img = grid_image(ADDPC_ROWS, pal)
    px = img.load()
    cells = [(x, y) for y, row in enumerate(ADDPC_ROWS) for x, ch in enumerate(row) if ch == "S"]
    x0 = min(c[0] for c in cells)
    y0 = min(c[1] for c in cells)
    w = max(c[0] for c in cells) - x0 + 1
    h = max(c[1] for c in cells) - y0 + 1
    for x, y in cells:
        px[x, y] = screen_colour(x, y, x0, y0, w, h)
    return img.convert("RGB")


def addpc_bmp():
    img = draw_addpc()
    buf = io.BytesIO()
    img.save(buf, "BMP")  # Pillow writes 24-bit BI_RGB with a 40-byte header
    data = buf.getvalue()
    hdr_size, _, _, planes, bpp, comp = struct.unpack_from("<IiiHHI", data, 14)
    if (hdr_size, planes, bpp, comp) != (40, 1, 24, 0):
        raise RuntimeError("unexpected BMP layout")
    return data


# ---------------------------------------------------------------- icon

# A floor plan tile in the classroom's colours with one computer up front.
ICON_ROWS = [
    "..OOOOOOOOOOOOOOOOOOOOOOOOOOOO..",
    ".OGGGGGGGGGGGGGGGGGGGGGGGGGGGGO.",
    "OGgggggggggggWWWWWWggggggggggggO",
    "OGgggggggggggWKKKKWggggggggggggO",
    "OGgggggggggggWWWWWWggggggggggggO",
    "OGgggggggggggggggggggggggggggggO",
    "OGgggggggggggggggggggggggggggggO",
    "OGgWWWWWWWWWWWWWWWWWWWWWWWWWWggO",
    "OGgWWKKWWKKWWKKWWKKWWKKWWKKWWggO",
    "OGgWWWWWWWWWWWWWWWWWWWWWWWWWWggO",
    "OGgggggggggggggggggggggggggggggO",
    "OGgggggggggggggggggggggggggggggO",
    "OGgWWWWWWWWWWWWWWWWWWWWWWWWWWggO",
    "OGgWWKKWWKKWWKKWWKKWWKKWWKKWWggO",
    "OGgWWWWWWWWWWWWWWWWWWWWWWWWWWggO",
    "OGgggggggggggggggggggggggggggggO",
    "OGgggggggggggggggggggggggggggggO",
    "OGgWWWWWWWWWWWWOOOOOOOOOOOOOOOgO",
    "OGgWWKKWWKKWWWOYYYYYYYYYYYYYYOgO",
    "OGgWWWWWWWWWWWOYOOOOOOOOOOOOYOgO",
    "OGggggggggggggOYObbbbbbbbbbOYOgO",
    "OGggggggggggggOYObccBBBBBBBOYOgO",
    "OGgWWWWWWWWWWWOYObcBBBBBBBBOYOgO",
    "OGgWWKKWWKKWWWOYObBBBBBBBBDOYOgO",
    "OGgWWWWWWWWWWWOYObBBBBBBBDDOYOgO",
    "OGggggggggggggOYOOOOOOOOOOOOYOgO",
    "OGggggggggggggOYYYYYYYYYYYYYYOgO",
    "OGggggggggggggOOOOOOYYYYOOOOOOgO",
    "OGgggggggggggggggggOYYYYOggggggO",
    "OGggggggggggggggOOOOOOOOOOOOgggO",
    ".OGgggggggggggggOYYYYYYYYYYOggO.",
    "..OOOOOOOOOOOOOOOOOOOOOOOOOOOO..",
]

ICON_PALETTE = {
    ".": (0, 0, 0, 0),
    "O": (20, 40, 26, 255),
    "G": (60, 178, 84, 255),
    "g": (9, 142, 37, 255),
    "W": (244, 195, 137, 255),
    "K": (120, 82, 44, 255),
    "Y": (200, 206, 214, 255),
    "b": (20, 60, 150, 255),
    "B": (45, 120, 220, 255),
    "c": (170, 215, 255, 255),
    "D": (25, 80, 175, 255),
}


def draw_icon():
    if len(ICON_ROWS) != 32:
        raise ValueError("icon grid has %d rows" % len(ICON_ROWS))
    return grid_image(ICON_ROWS, ICON_PALETTE)


def ico_4bit(img):
    """A 32x32 .ico holding one 16-colour DIB entry plus its transparency mask."""
    w, h = img.size
    colours = []
    for c in img.getdata():
        rgb = c[:3] if c[3] else (0, 0, 0)
        if rgb not in colours:
            colours.append(rgb)
    if len(colours) > 16:
        raise RuntimeError("icon uses %d colours, more than 16" % len(colours))
    colours += [(0, 0, 0)] * (16 - len(colours))
    px = img.load()

    xor_stride = ((w * 4 + 31) // 32) * 4
    and_stride = ((w + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for y in range(h - 1, -1, -1):  # DIB rows run bottom-up
        row = bytearray(xor_stride)
        mrow = bytearray(and_stride)
        for x in range(w):
            c = px[x, y]
            idx = colours.index(c[:3] if c[3] else (0, 0, 0))
            row[x // 2] |= idx << (4 if x % 2 == 0 else 0)
            if not c[3]:
                mrow[x // 8] |= 0x80 >> (x % 8)
        xor += row
        mask += mrow

    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    # Height is doubled because the XOR image and AND mask are stacked.
    dib = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 4, 0, len(xor) + len(mask),
                      0, 0, 16, 0) + palette + bytes(xor) + bytes(mask)
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w % 256, h % 256, 16, 0, 1, 4, len(dib), 6 + 16)
    return head + entry + dib


def png_bytes(img):
    buf = io.BytesIO()
    img.save(buf, "PNG", optimize=True)
    return buf.getvalue()


def icon_256(icon):
    """Large version for desktops: the same pixels with a smooth rounded rim."""
    big = Image.new("RGBA", (256, 256), ICON_PALETTE["O"])
    up = icon.resize((256, 256), Image.NEAREST)
    big.paste(up, (0, 0), up)
    mask = Image.new("L", (1024, 1024), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, 1023, 1023), radius=80, fill=255)
    big.putalpha(mask.resize((256, 256), Image.LANCZOS))
    return big


# ---------------------------------------------------------------- output

def main():
    q, jpeg = classroom_jpeg()
    icon = draw_icon()
    outputs = {
        "classroom.jpg": jpeg,
        "AddPc.bmp": addpc_bmp(),
        "labmap.ico": ico_4bit(icon),
        "labmap.png": png_bytes(icon),
        "labmap-256.png": png_bytes(icon_256(icon)),
    }
    os.makedirs(OUT, exist_ok=True)
    # Everything is encoded before anything is written, and each file is
    # swapped in whole, so a failure never leaves a half-written picture.
    temps = []
    try:
        for name, data in outputs.items():
            fd, tmp = tempfile.mkstemp(prefix="." + name + ".", dir=OUT)
            temps.append((tmp, os.path.join(OUT, name)))
            with os.fdopen(fd, "wb") as f:
                f.write(data)
                f.flush()
                os.fsync(f.fileno())
            os.chmod(tmp, 0o644)
        for tmp, final in temps:
            os.replace(tmp, final)
    finally:
        for tmp, _ in temps:
            if os.path.exists(tmp):
                os.unlink(tmp)
    for name, data in outputs.items():
        extra = " (quality %d)" % q if name.endswith(".jpg") else ""
        print("%-15s %6d bytes%s" % (name, len(data), extra))
    return 0


if __name__ == "__main__":
    sys.exit(main())
