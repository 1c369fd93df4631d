// A template as 组卷 sites write one: runs that carry no size of their own (the document's
// defaults give 五号), a diagram drawn with a group of shapes and text boxes, a table of pictures
// with their captions, and each section heading in a borderless table beside a 评卷人|得分 box.
import { png } from './png.mjs';
import { zip } from './wordPackage.mjs';

const NAMESPACES = {
  w: 'http://schemas.openxmlformats.org/wordprocessingml/2006/main',
  r: 'http://schemas.openxmlformats.org/officeDocument/2006/relationships',
  wp: 'http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing',
  a: 'http://schemas.openxmlformats.org/drawingml/2006/main',
  pic: 'http://schemas.openxmlformats.org/drawingml/2006/picture',
  wps: 'http://schemas.microsoft.com/office/word/2010/wordprocessingShape',
  wpg: 'http://schemas.microsoft.com/office/word/2010/wordprocessingGroup',
  mc: 'http://schemas.openxmlformats.org/markup-compatibility/2006',
  v: 'urn:schemas-microsoft-com:vml',
};
const EMU_PER_TWIP = 635;

// A paragraph whose runs name the East Asian font hint only, as the sites write them.
export function plainParagraph(text, { bold = false, centred = false, size = null } = {}) {
  const run = `<w:rPr><w:rFonts w:hint="eastAsia"/>${bold ? '<w:b/>' : ''}${size ? `<w:sz w:val="${size}"/>` : ''}</w:rPr>`;
  return (
    `<w:p><w:pPr>${centred ? '<w:jc w:val="center"/>' : ''}</w:pPr>` +
    (text ? `<w:r>${run}<w:t xml:space="preserve">${text}</w:t></w:r>` : '') +
    '</w:p>'
  );
}

function textBoxShape(id, text, [x, y, cx, cy]) {
  return (
    `<wps:wsp><wps:cNvPr id="${id}" name="文本框 ${id}"/><wps:cNvSpPr txBox="1"/><wps:spPr>` +
    `<a:xfrm><a:off x="${x}" y="${y}"/><a:ext cx="${cx}" cy="${cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>` +
    '<a:noFill/><a:ln w="9525"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln></wps:spPr>' +
    `<wps:txbx><w:txbxContent>${plainParagraph(text, { centred: true })}</w:txbxContent></wps:txbx>` +
    '<wps:bodyPr rot="0" vert="horz" wrap="square" lIns="91440" tIns="45720" rIns="91440" bIns="45720" anchor="ctr"/></wps:wsp>'
  );
}

// A circuit drawn as Word draws one: a group of two labelled boxes and the line between them,
// anchored above its paragraph, text kept above and below it.
function diagramParagraph() {
  const cx = 3600 * EMU_PER_TWIP;
  const cy = 1200 * EMU_PER_TWIP;
  const group =
    `<wpg:wgp><wpg:cNvGrpSpPr/><wpg:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="${cx}" cy="${cy}"/>` +
    `<a:chOff x="0" y="0"/><a:chExt cx="${cx}" cy="${cy}"/></a:xfrm></wpg:grpSpPr>` +
    textBoxShape(2, '电源', [0, 0, cx / 3, cy]) +
    `<wps:wsp><wps:cNvPr id="3" name="直接连接符 3"/><wps:cNvCnPr/><wps:spPr><a:xfrm><a:off x="${cx / 3}" y="${cy / 2}"/>` +
    `<a:ext cx="${cx / 3}" cy="0"/></a:xfrm><a:prstGeom prst="line"><a:avLst/></a:prstGeom>` +
    '<a:ln w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln></wps:spPr><wps:bodyPr/></wps:wsp>' +
    textBoxShape(4, '灯泡', [(2 * cx) / 3, 0, cx / 3, cy]) +
    '</wpg:wgp>';
  const anchor =
    '<wp:anchor distT="0" distB="0" distL="114300" distR="114300" simplePos="0" relativeHeight="251659264" ' +
    'behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>' +
    '<wp:positionH relativeFrom="column"><wp:posOffset>1371600</wp:posOffset></wp:positionH>' +
    '<wp:positionV relativeFrom="paragraph"><wp:posOffset>0</wp:posOffset></wp:positionV>' +
    `<wp:extent cx="${cx}" cy="${cy}"/><wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapTopAndBottom/>` +
    '<wp:docPr id="1" name="组合 1"/><wp:cNvGraphicFramePr/><a:graphic>' +
    `<a:graphicData uri="${NAMESPACES.wpg}">${group}</a:graphicData></a:graphic></wp:anchor>`;
  return (
    '<w:p><w:r><mc:AlternateContent><mc:Choice Requires="wpg">' +
    `<w:drawing>${anchor}</w:drawing></mc:Choice><mc:Fallback><w:pict><v:group style="width:180pt;height:60pt" ` +
    'coordsize="3600,1200"><v:rect style="width:1200;height:1200"/></v:group></w:pict></mc:Fallback>' +
    '</mc:AlternateContent></w:r></w:p>'
  );
}

function inlinePicture(id, relationship, twips) {
  const emu = twips * EMU_PER_TWIP;
  return (
    `<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent cx="${emu}" cy="${emu}"/>` +
    `<wp:docPr id="${id}" name="图片 ${id}"/><wp:cNvGraphicFramePr/><a:graphic>` +
    `<a:graphicData uri="${NAMESPACES.pic}"><pic:pic><pic:nvPicPr><pic:cNvPr id="${id}" name="图片 ${id}"/><pic:cNvPicPr/>` +
    `</pic:nvPicPr><pic:blipFill><a:blip r:embed="${relationship}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>` +
    `<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="${emu}" cy="${emu}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>` +
    '</a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>'
  );
}

const edges = (value, size = 4) =>
  '<w:tblBorders>' +
  ['top', 'left', 'bottom', 'right', 'insideH', 'insideV']
    .map((name) => `<w:${name} w:val="${value}" w:sz="${size}" w:space="0" w:color="auto"/>`)
    .join('') +
  '</w:tblBorders>';

const cell = (width, inside, extra = '') =>
  `<w:tc><w:tcPr><w:tcW w:w="${width}" w:type="${width ? 'dxa' : 'auto'}"/>${extra}</w:tcPr>${inside}</w:tc>`;

// Two pictures side by side over their captions, in a table with lines.
function pictureTable() {
  const centred = (inside) => `<w:p><w:pPr><w:jc w:val="center"/></w:pPr>${inside}</w:p>`;
  return (
    `<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/><w:jc w:val="center"/>${edges('single')}</w:tblPr>` +
    '<w:tblGrid><w:gridCol w:w="2400"/><w:gridCol w:w="2400"/></w:tblGrid>' +
    `<w:tr>${cell(2400, centred(inlinePicture(11, 'rIdPicture1', 1800)))}${cell(2400, centred(inlinePicture(12, 'rIdPicture2', 1800)))}</w:tr>` +
    `<w:tr>${cell(2400, plainParagraph('甲', { centred: true }))}${cell(2400, plainParagraph('乙', { centred: true }))}</w:tr>` +
    '</w:tbl>'
  );
}

// The section heading in a borderless table, a 评卷人|得分 box in its first cell; the table is
// wider than the text of an A4 page with Word's Chinese margins.
export function scoreBoxHeading(heading) {
  const box =
    `<w:tbl><w:tblPr><w:tblW w:w="1938" w:type="dxa"/>${edges('single', 12)}</w:tblPr>` +
    '<w:tblGrid><w:gridCol w:w="969"/><w:gridCol w:w="969"/></w:tblGrid>' +
    `<w:tr><w:trPr><w:trHeight w:val="274"/></w:trPr>${cell(969, plainParagraph('评卷人', { centred: true }))}` +
    `${cell(969, plainParagraph('得分', { centred: true }))}</w:tr>` +
    `<w:tr><w:trPr><w:trHeight w:val="549"/></w:trPr>${cell(969, plainParagraph('', { centred: true }))}` +
    `${cell(969, plainParagraph('', { centred: true }))}</w:tr></w:tbl>`;
  return (
    '<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="2184"/><w:gridCol w:w="7000"/></w:tblGrid>' +
    `<w:tr>${cell(0, box + plainParagraph(''))}${cell(0, plainParagraph(heading, { bold: true }), '<w:vAlign w:val="center"/>')}</w:tr></w:tbl>`
  );
}

const STYLES =
  '<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:eastAsia="宋体" w:hAnsi="Times New Roman" ' +
  'w:cs="Times New Roman"/><w:kern w:val="2"/><w:sz w:val="21"/><w:szCs w:val="22"/><w:lang w:val="en-US" w:eastAsia="zh-CN"/>' +
  '</w:rPr></w:rPrDefault><w:pPrDefault/></w:docDefaults>' +
  '<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/><w:pPr><w:widowControl w:val="0"/>' +
  '<w:jc w:val="both"/></w:pPr></w:style>' +
  '<w:style w:type="table" w:default="1" w:styleId="a1"><w:name w:val="Normal Table"/><w:tblPr><w:tblInd w:w="0" w:type="dxa"/>' +
  '<w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/>' +
  '<w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>';

// The template's body: the title, a line of notes, the diagram and the picture table, then the
// first section heading beside its box and the samples of a question and an option.
// `questionSize`, in half-points, is given to the samples of a question and an option.
export function zujuanTemplate({ questionSize = null } = {}) {
  const title =
    '<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:rPr><w:rFonts w:hint="eastAsia"/><w:b/><w:sz w:val="32"/></w:rPr>' +
    '<w:t>2024-2025学年度高二年级期末考试 物理试卷</w:t></w:r></w:p>';
  const body = [
    title,
    plainParagraph('考试范围：电学；考试时间：90分钟', { centred: true }),
    diagramParagraph(),
    pictureTable(),
    plainParagraph(''),
    scoreBoxHeading('一、选择题（共8题）'),
    plainParagraph('1．下列说法中正确的是', { size: questionSize }),
    plainParagraph('A．电流的方向就是电荷移动的方向', { size: questionSize }),
    plainParagraph('命题人：高二物理组'),
  ].join('');
  const section =
    '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" ' +
    'w:header="851" w:footer="992" w:gutter="0"/><w:cols w:space="425"/><w:docGrid w:type="lines" w:linePitch="312"/></w:sectPr>';
  const declarations = Object.entries(NAMESPACES)
    .map(([prefix, uri]) => `xmlns:${prefix}="${uri}"`)
    .join(' ');
  const picture = (rgb) => png(48, 48, rgb);
  const rels =
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    '<Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>' +
    '<Relationship Id="rIdPicture1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>' +
    '<Relationship Id="rIdPicture2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image2.png"/>' +
    '</Relationships>';
  return zip([
    [
      '[Content_Types].xml',
      '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
        '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>' +
        '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>' +
        '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>' +
        '</Types>',
    ],
    [
      '_rels/.rels',
      '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
    ],
    ['word/_rels/document.xml.rels', rels],
    [
      'word/document.xml',
      `<?xml version="1.0" encoding="UTF-8"?><w:document ${declarations} mc:Ignorable="wps wpg"><w:body>${body}${section}</w:body></w:document>`,
    ],
    ['word/styles.xml', `<?xml version="1.0" encoding="UTF-8"?><w:styles xmlns:w="${NAMESPACES.w}">${STYLES}</w:styles>`],
    ['word/media/image1.png', picture([200, 40, 40])],
    ['word/media/image2.png', picture([40, 40, 200])],
  ]);
}
