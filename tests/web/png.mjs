// Reads the PNG files the show and Chromium write (8-bit RGB or RGBA, and
// 4-bit palette images) into { width, height, rgb } with three bytes a
// pixel.
import { inflateSync } from 'node:zlib';

export function readPng(bytes) {
  let at = 8;
  let width = 0, height = 0, channels = 0, bits = 8;
  let palette = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      bits = body[8];
      const rgbLike = bits === 8 && (body[9] === 2 || body[9] === 6);
      if (!(rgbLike || (body[9] === 3 && bits === 4)) || body[12] !== 0) throw new Error('unsupported PNG');
      channels = body[9] === 2 ? 3 : body[9] === 6 ? 4 : 1;
    } else if (type === 'PLTE') {
      palette = Buffer.from(body);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = palette ? Math.ceil(width / 2) : width * channels;
  const step = palette ? 1 : channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= step ? pixels[y * stride + i - step] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= step ? pixels[(y - 1) * stride + i - step] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + i] = v & 255;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  if (palette) {
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const index = (pixels[y * stride + (x >> 1)] >> (x & 1 ? 0 : 4)) & 15;
        palette.copy(rgb, 3 * (y * width + x), 3 * index, 3 * index + 3);
      }
    }
    return { width, height, rgb };
  }
  for (let p = 0; p < width * height; ++p) {
    rgb[3 * p] = pixels[channels * p];
    rgb[3 * p + 1] = pixels[channels * p + 1];
    rgb[3 * p + 2] = pixels[channels * p + 2];
  }
  return { width, height, rgb };
}

// The mean colour of each of the 80 x 50 cells of a picture of any size.
export function cellMeans(picture, columns = 80, rows = 50) {
  const means = new Float64Array(columns * rows * 3);
  for (let r = 0; r < rows; ++r) {
    for (let c = 0; c < columns; ++c) {
      const x0 = Math.round((c * picture.width) / columns), x1 = Math.round(((c + 1) * picture.width) / columns);
      const y0 = Math.round((r * picture.height) / rows), y1 = Math.round(((r + 1) * picture.height) / rows);
      const sum = [0, 0, 0];
      for (let y = y0; y < y1; ++y) {
        for (let x = x0; x < x1; ++x) {
          const p = 3 * (y * picture.width + x);
          sum[0] += picture.rgb[p], sum[1] += picture.rgb[p + 1], sum[2] += picture.rgb[p + 2];
        }
      }
      const n = (x1 - x0) * (y1 - y0);
      for (let k = 0; k < 3; ++k) means[3 * (r * columns + c) + k] = sum[k] / n;
    }
  }
  return means;
}

// The share of cells whose mean colours are within `tolerance` (per channel).
export function sameCells(a, b, tolerance = 12) {
  let same = 0;
  const cells = a.length / 3;
  for (let k = 0; k < cells; ++k) {
    if (Math.abs(a[3 * k] - b[3 * k]) <= tolerance && Math.abs(a[3 * k + 1] - b[3 * k + 1]) <= tolerance &&
        Math.abs(a[3 * k + 2] - b[3 * k + 2]) <= tolerance) ++same;
  }
  return same / cells;
}
