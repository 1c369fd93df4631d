import { describe, expect, it } from 'vitest';
import { imageFileProblem, imageHeaderSize } from '@/components/richText/imageHeader';

function png(width: number, height: number): Uint8Array {
  const bytes = new Uint8Array(33);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  return bytes;
}

// SOI, an APP1 segment (a thumbnail's room), then a baseline frame header.
function jpeg(width: number, height: number, app1 = 20): Uint8Array {
  const segment = [0xff, 0xe1, (app1 + 2) >> 8, (app1 + 2) & 0xff, ...new Array(app1).fill(0)];
  const frame = [0xff, 0xc0, 0, 17, 8, height >> 8, height & 0xff, width >> 8, width & 0xff, 3];
  return new Uint8Array([0xff, 0xd8, ...segment, ...frame]);
}

describe('a picture by its header', () => {
  it.each([
    ['PNG', png(3, 2), { width: 3, height: 2 }],
    ['JPEG after an APP1 segment', jpeg(640, 480, 300), { width: 640, height: 480 }],
    ['JPEG whose frame header is past the bytes read', jpeg(640, 480).subarray(0, 26), null],
    ['neither', new Uint8Array([0x47, 0x49, 0x46, 0x38]), null],
  ])('%s', (_reason, bytes, size) => {
    expect(imageHeaderSize(bytes)).toEqual(size);
  });

  it.each([
    ['fine', 1000, png(4000, 4000), null],
    ['empty', 0, png(3, 2), '第 1 张图片为空或超过 8 MB。'],
    ['one byte over 8 MiB, before its header is read', 8_388_609, new Uint8Array(), '第 1 张图片为空或超过 8 MB。'],
    ['49 million pixels', 1000, png(7000, 7000), '第 1 张图片尺寸过大：最多 4000 万像素，每边最多 20000 像素。'],
    ['a side over 20000', 1000, jpeg(20001, 1), '第 1 张图片尺寸过大：最多 4000 万像素，每边最多 20000 像素。'],
    ['a header that tells nothing is left to the core', 1000, new Uint8Array([1, 2, 3]), null],
  ])('%s', (_reason, size, header, problem) => {
    expect(imageFileProblem('第 1 张图片', size, header)).toBe(problem);
  });
});
