#!/usr/bin/python3
"""The PNG seeds: libpng's own test images, and images made here by
ImageMagick and PIL: every colour type and bit depth, plain and interlaced,
every ancillary chunk libpng reads, tiny and large.

  png_seeds.py OUT LIBPNG_TESTS
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import zlib

from PIL import Image, ImageCms, PngImagePlugin

out, tests = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)

# libpng's test images, named by their folder.
found = 0
for folder, _, files in os.walk(tests):
    for name in sorted(files):
        if name.endswith(".png"):
            shutil.copy(os.path.join(folder, name), os.path.join(out, f"{os.path.basename(folder)}-{name}"))
            found += 1
if found == 0:
    sys.exit(f"no PNG test images under {tests}")

srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
lab = ImageCms.ImageCmsProfile(ImageCms.createProfile("LAB")).tobytes()
with open(os.path.join(out, "..", "srgb.icc"), "wb") as f:
    f.write(srgb)
icc_path = os.path.abspath(os.path.join(out, "..", "srgb.icc"))


def convert(name, *args, fmt=""):
    subprocess.run(["convert", *args, fmt + os.path.join(out, name)], check=True)


# ImageMagick: each valid colour type and bit depth, from a picture with
# alpha, plain and Adam7-interlaced.
# (Its palettes of 1 and 2 bits come from libpng's test images.)
depths = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [4, 8], 4: [8, 16], 6: [8, 16]}
for color_type, bit_depths in depths.items():
    for depth in bit_depths:
        source = ["-size", "19x13", "-seed", "7", "plasma:", "(", "-size", "19x13", "gradient:", ")",
                  "-alpha", "off", "-compose", "copy-opacity", "-composite"]
        if color_type in (0, 4):
            source += ["-colorspace", "gray"]
        if color_type == 3:
            source += ["-colors", str(min(256, 2 ** depth))]
        if color_type in (0, 2, 3):
            source += ["-alpha", "off"]
        for interlace in ("None", "PNG"):
            convert(f"im-type{color_type}-depth{depth}-{interlace.lower()}.png", *source, "-interlace", interlace,
                    "-define", f"png:color-type={color_type}", "-define", f"png:bit-depth={depth}")

# ImageMagick's chunks: gAMA, cHRM, bKGD, pHYs, tIME, caNv, iCCP, and tEXt
# and zTXt after the image data; tRNS on gray and palette images.
convert("im-chunks.png", "rose:", "-gamma", "1.0", "-background", "#336699", "-density", "300",
        "-units", "PixelsPerInch", "-page", "90x60+5+7", "-set", "comment", "a comment " * 40,
        "-define", "png:include-chunk=gAMA,cHRM,bKGD,pHYs,oFFs,vpAg,tIME,tEXt,zTXt")
convert("im-iccp.png", "rose:", "-profile", icc_path)
convert("im-trns-gray.png", "-size", "8x8", "gradient:", "-transparent", "white", "-define", "png:color-type=0")
convert("im-trns-palette.png", "rose:", "-colors", "16", "-transparent-color", "black", "-fuzz", "20%",
        "-transparent", "#483B30", fmt="PNG8:")
# Tiny and large: compressible content, so that the files stay small.
for kind in ("xc:red", "xc:#80808080", "xc:none"):
    convert(f"im-1x1-{kind[3:].strip('#')}.png", "-size", "1x1", kind)
convert("im-large-gradient.png", "-size", "1024x1024", "gradient:navy-orange", "-depth", "8")
convert("im-large-interlaced.png", "-size", "1000x1000", "gradient:", "-colors", "200", "-interlace", "PNG",
        fmt="PNG8:")
convert("im-wide.png", "-size", "4096x1", "gradient:", "-rotate", "0")
convert("im-tall.png", "-size", "1x4096", "gradient:black-white")


# PIL: its own writer, each mode, and every chunk libpng reads added through
# PngInfo (before or after the image data).
def base(mode, size=(9, 7)):
    image = Image.radial_gradient("L").resize(size)
    if mode == "1":
        return image.convert("1")
    if mode == "I;16":
        return image.point(lambda v: v * 257, "I").convert("I;16")
    if mode == "P":
        return image.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=6)
    if mode in ("LA", "RGBA"):
        colour = image.convert(mode[:-1])
        colour.putalpha(image.transpose(Image.FLIP_LEFT_RIGHT))
        return colour
    return image.convert(mode)


png_edit = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "media", "png_edit.py")


def edit(name, made, *args):
    path = os.path.join(out, name)
    subprocess.run([sys.executable, png_edit, os.path.join(out, made), path, *args], check=True)


# The chunks PIL writes itself go through PngInfo; the others it leaves out
# are added before the image data afterwards.
def save(name, image, chunks=(), **options):
    info = PngImagePlugin.PngInfo()
    later = []
    for cid, data in chunks:
        if cid in (b"oFFs", b"pCAL", b"sCAL", b"sTER"):
            later.append((cid, data))
        else:
            info.add(cid, data)
    image.save(os.path.join(out, name), pnginfo=info, **options)
    for cid, data in later:
        edit(name, name, "add", cid.decode(), data.hex())


for mode in ("1", "L", "LA", "P", "RGB", "RGBA", "I;16"):
    save(f"pil-{mode.replace(';', '')}.png", base(mode))
save("pil-P-trns.png", base("P"), transparency=b"\x00\x80\xff")
save("pil-L-trns.png", base("L"), transparency=17)
save("pil-RGB-trns.png", base("RGB"), transparency=(0, 0, 0))

u32 = lambda *v: struct.pack(">" + "I" * len(v), *v)
ancillary = [
    (b"gAMA", u32(45455)),
    (b"cHRM", u32(31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)),
    (b"sBIT", bytes([5, 6, 5])),
    (b"bKGD", struct.pack(">HHH", 10, 20, 30)),
    (b"tIME", struct.pack(">HBBBBB", 2024, 2, 29, 23, 59, 60)),
    (b"oFFs", struct.pack(">iiB", -5, 7, 1)),
    (b"pCAL", b"temperature\x00" + struct.pack(">iiBB", 0, 65535, 0, 2) + b"K\x00" + b"0\x00" + b"1.5e2"),
    (b"sCAL", b"\x01" + b"1.5\x00" + b"2.5e-3"),
    (b"sTER", b"\x00"),
    (b"sPLT", b"six colours\x00\x08" + b"".join(bytes([i * 40, 255 - i * 40, i, 255]) + struct.pack(">H", i)
                                             for i in range(6))),
    (b"prVt", b"a private chunk libpng passes over"),
]
save("pil-ancillary-rgb.png", base("RGB"), ancillary, dpi=(96, 96))
save("pil-ancillary-rgba.png", base("RGBA"), ancillary[:2] + ancillary[3:])
save("pil-ancillary-palette.png", base("P"),
     [(b"bKGD", b"\x02"), (b"hIST", struct.pack(">6H", *range(6))), (b"sBIT", bytes([4, 4, 4]))],
     transparency=b"\x40")
save("pil-ancillary-gray16.png", base("I;16"), [(b"bKGD", struct.pack(">H", 40000)), (b"sBIT", b"\x0c"),
                                                (b"gAMA", u32(100000))])
save("pil-srgb.png", base("RGB"), [(b"sRGB", b"\x01"), (b"gAMA", u32(45455))])
save("pil-iccp-rgb.png", base("RGB"), icc_profile=srgb)
save("pil-iccp-lab.png", base("RGB"), icc_profile=lab)
save("pil-iccp-gray.png", base("L"), icc_profile=srgb)
exif = Image.Exif()
exif[0x0112] = 6
exif[0x010E] = "an orientation"
save("pil-exif.png", base("RGB"), exif=exif.tobytes())
texts = PngImagePlugin.PngInfo()
texts.add_text("Title", "tEXt")
texts.add_text("Comment", "zTXt " * 200, zip=True)
texts.add_itxt("Description", "日本語の説明", lang="ja", tkey="説明")
texts.add_itxt("Software", "iTXt " * 100, lang="en", tkey="Software", zip=True)
texts.add(b"zTXt", b"Raw\x00\x00" + zlib.compress(b"zTXt " * 20))
base("RGBA").save(os.path.join(out, "pil-text.png"), pnginfo=texts)
# An unknown critical chunk, which libpng refuses.
save("pil-critical-unknown.png", base("L"), [(b"CrIt", b"x")])
# APNG: acTL, fcTL and fdAT, which this libpng does not know.
frames = [base("RGBA").rotate(a) for a in (0, 90, 180)]
frames[0].save(os.path.join(out, "pil-apng.png"), save_all=True, append_images=frames[1:], duration=100, loop=0)
# Many IDAT chunks, and every filter type at once (optimize picks per row).
buffer = io.BytesIO()
Image.effect_noise((64, 48), 40).convert("RGB").save(buffer, "PNG", optimize=True)
with open(os.path.join(out, "pil-noise-optimized.png"), "wb") as f:
    f.write(buffer.getvalue())
# A header larger than the fuzz target decodes (its rows are never read).
edit("pil-header-30000.png", "pil-L.png", "ihdr", "30000", "30000")
os.remove(icc_path)
