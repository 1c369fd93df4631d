// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import {
  fileUrlToWindowsPath,
  rewriteWpsClipboardHtml,
  wpsClipboardImagePaths,
} from '@/components/richText/wpsClipboard';

const NODE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('fileUrlToWindowsPath', () => {
  it.each<[string, string, string | null]>([
    [
      'a drive path',
      'file:///C:/Users/a/AppData/Local/Temp/ksohtml1/wps1.png',
      'C:\\Users\\a\\AppData\\Local\\Temp\\ksohtml1\\wps1.png',
    ],
    ['any letter case and number of slashes', 'FILE:/d:/x.png', 'd:\\x.png'],
    ['percent-decoded', 'file:///C:/a%20b/%E5%9B%BE.png', 'C:\\a b\\图.png'],
    ['a POSIX path on this system', 'file:///tmp/ksohtml12/wps3.jpeg', '/tmp/ksohtml12/wps3.jpeg'],
    ['a bad escape gives nothing', 'file:///C:/a%zz.png', null],
    ['a web address is no file', 'https://example.org/a.png', null],
    ['a drive without a backslash is not absolute', 'file:///C:x.png', '/C:x.png'],
    ['nothing after the prefix', 'file:///', null],
  ])('%s', (_reason, url, expected) => {
    expect(fileUrlToWindowsPath(url)).toBe(expected);
  });
});

describe('wpsClipboardImagePaths', () => {
  it.each<[string, string, string[]]>([
    ['no pictures', '<p>text</p>', []],
    [
      'WPS pictures in order, without repeats, both separators',
      '<img src="file:///C:/T/ksohtml7/wps2.PNG"><img src="file:///tmp/KSOHTML8/WPS1.jpg"><img src="file:///C:/T/ksohtml7/wps2.PNG">',
      ['C:\\T\\ksohtml7\\wps2.PNG', '/tmp/KSOHTML8/WPS1.jpg'],
    ],
    [
      'other files and web pictures are left out',
      '<img src="file:///tmp/ksohtml/wps1.png"><img src="file:///tmp/ksohtml1/image1.png"><img src="file:///tmp/ksohtml1/wps1.gif"><img src="https://x/ksohtml1/wps1.png"><img>',
      [],
    ],
  ])('%s', (_reason, html, expected) => {
    expect(wpsClipboardImagePaths(html)).toEqual(expected);
  });
});

describe('rewriteWpsClipboardHtml', () => {
  const stored = [{ path: '/tmp/ksohtml1/wps1.png', resourceId: 'r-1', widthPx: 30, heightPx: 20 }];
  const rewrite = (html: string, images = stored) => {
    const body = new DOMParser().parseFromString(rewriteWpsClipboardHtml(html, images), 'text/html').body;
    return { body, html: body.innerHTML };
  };

  it('points a stored picture at its resource and fills its missing size and alt', () => {
    const { body } = rewrite('<p><img src="file:///tmp/KSOHTML1/WPS1.png" width="15" alt=""></p>');
    const image = body.querySelector('img')!;
    expect(image.hasAttribute('src')).toBe(false);
    expect(image.getAttribute('data-resource-id')).toBe('r-1');
    expect(image.getAttribute('data-node-id')).toMatch(NODE_ID);
    expect([image.getAttribute('width'), image.getAttribute('height'), image.getAttribute('alt')]).toEqual([
      '15',
      '20',
      'WPS 粘贴图片',
    ]);
  });

  it('keeps a size of zero out', () => {
    const { body } = rewrite('<img src="file:///tmp/ksohtml1/wps1.png" alt="图">', [
      { ...stored[0], widthPx: 0, heightPx: null as unknown as number },
    ]);
    const image = body.querySelector('img')!;
    expect(image.hasAttribute('width') || image.hasAttribute('height')).toBe(false);
    expect(image.getAttribute('alt')).toBe('图');
  });

  it.each([
    [
      'an unknown local picture becomes its alt',
      '<img src="file:///tmp/other.png" alt="示意图">',
      '<span>示意图</span>',
    ],
    ['or the lost-picture text', '<img src="file:///C:/x/ksohtml1/wps9.png">', '<span>[图片已失效]</span>'],
    ['a web picture stays', '<img src="https://example.org/a.png">', '<img src="https://example.org/a.png">'],
    [
      'scripts, styles and embedded objects go',
      '<script>x()</script><style>p{}</style><object></object><embed><meta><link><p>a</p>',
      '<p>a</p>',
    ],
    ['event attributes go in any case', '<p OnClick="x()" onmouseover="y()" title="t">a</p>', '<p title="t">a</p>'],
    [
      'a WPS tab becomes two em spaces',
      '<p>a<span style="MSO-TAB-COUNT:1">   </span>b</p>',
      '<p>a<span style="MSO-TAB-COUNT:1">\u2003\u2003</span>b</p>',
    ],
  ])('%s', (_reason, html, expected) => {
    expect(rewrite(html).html).toBe(expected);
  });
});
