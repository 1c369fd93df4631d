// What a picture's first bytes already tell: a file the core would refuse for its size is refused
// before all of it is read and encoded.

/** The core's limits for one stored picture. */
export const MAX_IMAGE_BYTES = 8_388_608;
export const MAX_IMAGE_SIDE = 20_000;
export const MAX_IMAGE_AREA = 40_000_000;
/** How much of a file is read to find its size (a JPEG's frame header may follow its thumbnail). */
export const IMAGE_HEADER_BYTES = 262_144;

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const be16 = (b: Uint8Array, at: number) => (b[at] << 8) | b[at + 1];
const be32 = (b: Uint8Array, at: number) => ((b[at] << 24) >>> 0) + (b[at + 1] << 16) + (b[at + 2] << 8) + b[at + 3];
const isStartOfFrame = (marker: number) =>
  marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;

/** Width and height from a PNG's IHDR or a JPEG's frame header, or null when not in these bytes. */
export function imageHeaderSize(b: Uint8Array): { width: number; height: number } | null {
  if (b.length >= 24 && PNG_SIGNATURE.every((byte, i) => b[i] === byte)) {
    return String.fromCharCode(...b.subarray(12, 16)) === 'IHDR' ? { width: be32(b, 16), height: be32(b, 20) } : null;
  }
  if (b.length < 4 || b[0] !== 0xff || b[1] !== 0xd8) return null;
  let at = 2;
  while (at + 4 <= b.length && b[at] === 0xff) {
    const marker = b[at + 1];
    if (marker === 0xd9 || marker === 0xda) return null;
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8) || marker === 0xff) {
      at += marker === 0xff ? 1 : 2;
      continue;
    }
    const length = be16(b, at + 2);
    if (isStartOfFrame(marker)) return at + 9 <= b.length ? { width: be16(b, at + 7), height: be16(b, at + 5) } : null;
    if (length < 2) return null;
    at += 2 + length;
  }
  return null;
}

/** Why the core would refuse the picture, said as it says it; null when the header does not tell. */
export function imageFileProblem(subject: string, fileSize: number, header: Uint8Array): string | null {
  if (fileSize === 0 || fileSize > MAX_IMAGE_BYTES) return `${subject}为空或超过 8 MB。`;
  const size = imageHeaderSize(header);
  if (!size) return null;
  if (size.width > MAX_IMAGE_SIDE || size.height > MAX_IMAGE_SIDE || size.width * size.height > MAX_IMAGE_AREA)
    return `${subject}尺寸过大：最多 ${MAX_IMAGE_AREA / 10_000} 万像素，每边最多 ${MAX_IMAGE_SIDE} 像素。`;
  return null;
}
