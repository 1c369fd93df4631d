// Draws the product mark into public/favicon.png (64×64) and public/vq-logo.png (256×256).
// Run once after changing the drawing: node scripts/make-icons.mjs
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function encodePng(size, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA, no interlace
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y += 1) {
    raw[y * (size * 4 + 1)] = 0;
    rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Shapes in a unit square (0..1).
const insideRoundRect = (x, y, left, top, right, bottom, r) => {
  const cx = Math.min(Math.max(x, left + r), right - r);
  const cy = Math.min(Math.max(y, top + r), bottom - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r && x >= left && x <= right && y >= top && y <= bottom;
};
const insideCircle = (x, y, cx, cy, r) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;

const BLUE = [37, 99, 235];
const DEEP = [29, 78, 216];
const PALE = [219, 234, 254];
const WHITE = [255, 255, 255];
const GREEN = [22, 163, 74];

// A blue rounded frame holding a white question sheet with lines and a tick badge.
function markColour(x, y) {
  if (!insideRoundRect(x, y, 0.03, 0.03, 0.97, 0.97, 0.22)) return null;
  if (insideCircle(x, y, 0.7, 0.7, 0.16)) {
    if (insideCircle(x, y, 0.7, 0.7, 0.125)) {
      const onTick =
        (Math.abs(y - 0.72 - (x - 0.655) * 1) < 0.028 && x > 0.62 && x < 0.685) ||
        (Math.abs(y - 0.755 + (x - 0.685) * 1.45) < 0.03 && x >= 0.675 && x < 0.775);
      return onTick ? WHITE : GREEN;
    }
    return BLUE;
  }
  if (insideRoundRect(x, y, 0.24, 0.2, 0.72, 0.8, 0.06)) {
    const lines = [0.34, 0.46, 0.58];
    for (const ly of lines) {
      if (insideRoundRect(x, y, 0.33, ly - 0.025, ly === 0.58 ? 0.5 : 0.63, ly + 0.025, 0.025)) return DEEP;
    }
    return y < 0.26 ? PALE : WHITE;
  }
  return BLUE;
}

function render(size) {
  const samples = 4;
  const rgba = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py += 1) {
    for (let px = 0; px < size; px += 1) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let sy = 0; sy < samples; sy += 1) {
        for (let sx = 0; sx < samples; sx += 1) {
          const colour = markColour((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size);
          if (!colour) continue;
          r += colour[0];
          g += colour[1];
          b += colour[2];
          a += 1;
        }
      }
      const o = (py * size + px) * 4;
      if (a > 0) rgba.set([Math.round(r / a), Math.round(g / a), Math.round(b / a)], o);
      rgba[o + 3] = Math.round((a / (samples * samples)) * 255);
    }
  }
  return encodePng(size, rgba);
}

const publicDir = fileURLToPath(new URL('../public/', import.meta.url));
writeFileSync(`${publicDir}favicon.png`, render(64));
writeFileSync(`${publicDir}vq-logo.png`, render(256));
console.log('wrote public/favicon.png and public/vq-logo.png');
