// Renders icons/icon.svg into the application icons with rsvg-convert (librsvg2-bin) and writes
// the icon containers itself: icons/icon.ico (seven images, 16 to 256 pixels; bitmaps below 256
// so the build can read the 16 x 16 one without a PNG decoder) and icons/icon.icns.
//   node tools/make_icons.mjs
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";

const icons = join(dirname(fileURLToPath(import.meta.url)), "..", "icons");
const work = mkdtempSync(join(tmpdir(), "tandrel-icons-"));

function render(size) {
  const out = join(work, `${size}.png`);
  execFileSync("rsvg-convert", ["-w", String(size), "-h", String(size), "-o", out, join(icons, "icon.svg")]);
  return readFileSync(out);
}

// RGBA pixels of an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes).
function decodePng(png) {
  let at = 8;
  let width = 0, height = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 6 || body[12] !== 0) throw new Error("expected 8-bit RGBA without interlace");
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 4;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= 4 ? pixels[y * stride + x - 4] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4] : 0;
      let value = line[x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - corner);
        value += pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      pixels[y * stride + x] = value & 0xff;
    }
  }
  return { width, height, pixels };
}

// A 32-bit bitmap image as an icon file stores it: header, rows bottom-up in BGRA, AND mask.
function iconBitmap({ width, height, pixels }) {
  const maskStride = Math.ceil(width / 32) * 4;
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(width, 4);
  header.writeInt32LE(height * 2, 8);
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  header.writeUInt32LE(width * height * 4 + maskStride * height, 20);
  const colour = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const s = (y * width + x) * 4;
      const d = ((height - 1 - y) * width + x) * 4;
      colour[d] = pixels[s + 2];
      colour[d + 1] = pixels[s + 1];
      colour[d + 2] = pixels[s];
      colour[d + 3] = pixels[s + 3];
    }
  }
  return Buffer.concat([header, colour, Buffer.alloc(maskStride * height)]);
}

function writeIco(images) {
  const directory = Buffer.alloc(6 + 16 * images.length);
  directory.writeUInt16LE(1, 2);
  directory.writeUInt16LE(images.length, 4);
  let offset = directory.length;
  images.forEach(({ size, data }, i) => {
    const at = 6 + 16 * i;
    directory[at] = size >= 256 ? 0 : size;
    directory[at + 1] = size >= 256 ? 0 : size;
    directory.writeUInt16LE(1, at + 4);
    directory.writeUInt16LE(32, at + 6);
    directory.writeUInt32LE(data.length, at + 8);
    directory.writeUInt32LE(offset, at + 12);
    offset += data.length;
  });
  return Buffer.concat([directory, ...images.map((image) => image.data)]);
}

function writeIcns(entries) {
  const parts = entries.map(({ type, png }) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, "latin1");
    head.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([head, png]);
  });
  const head = Buffer.alloc(8);
  head.write("icns", 0, "latin1");
  head.writeUInt32BE(8 + parts.reduce((sum, part) => sum + part.length, 0), 4);
  return Buffer.concat([head, ...parts]);
}

try {
  const png = Object.fromEntries([16, 24, 32, 48, 64, 128, 256, 512].map((size) => [size, render(size)]));
  writeFileSync(join(icons, "32x32.png"), png[32]);
  writeFileSync(join(icons, "128x128.png"), png[128]);
  writeFileSync(join(icons, "128x128@2x.png"), png[256]);
  const ico = [16, 24, 32, 48, 64, 128, 256].map((size) => ({
    size,
    data: size === 256 ? png[size] : iconBitmap(decodePng(png[size])),
  }));
  writeFileSync(join(icons, "icon.ico"), writeIco(ico));
  writeFileSync(join(icons, "icon.icns"), writeIcns([
    { type: "icp4", png: png[16] }, { type: "icp5", png: png[32] }, { type: "icp6", png: png[64] },
    { type: "ic07", png: png[128] }, { type: "ic08", png: png[256] }, { type: "ic09", png: png[512] },
  ]));
} finally {
  rmSync(work, { recursive: true, force: true });
}
