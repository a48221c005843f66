// Renders the benchmark note (tests/output/three_page_note.json) with pdf-lib and the same
// standard fonts, page geometry, styles, wrapping and pagination as Quillon's renderer, and
// reports the mean time per document in one node process after a warm-up.
//
//   node render.mjs NOTE.json [iterations] [out.pdf]
import { readFileSync, writeFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { PDFDocument, StandardFonts, rgb, LineCapStyle } from 'pdf-lib';

const [notePath, iterationArg, outPath] = process.argv.slice(2);
const note = JSON.parse(readFileSync(notePath, 'utf8'));
const iterations = Number(iterationArg ?? 300);

const INK = rgb(0.08, 0.08, 0.08);
const MUTED = rgb(0.41, 0.45, 0.43);
const RULE = rgb(0.9, 0.88, 0.84);
const TOP = 728, LOWEST = 92, LEFT = 64, RIGHT = 548, WIDTH = 484;

function safe(text) {
  return text
    .replace(/[\u2018\u2019]/g, "'").replace(/[\u201C\u201D]/g, '"')
    .replace(/\u2192/g, '->').replace(/\u2190/g, '<-').replace(/\u2191/g, 'up')
    .replace(/\u2193/g, 'down').replace(/\u2265/g, '>=').replace(/\u2264/g, '<=')
    .replace(/\u00A0/g, ' ').replace(/\u2212/g, '-')
    .replace(/[^\t\n\r\x20-\x7E\xA0-\xFF\u2013\u2014\u2022\u2026\u20AC]/gu, '');
}

function wrap(text, font, size) {
  const out = [];
  for (const line of text.split('\n')) {
    const m = line.match(/^(\s*(?:[-•*·–]|\d{1,2}[.)])\s+)/);
    const prefix = m ? m[1] : '';
    const words = line.slice(prefix.length).split(/\s+/).filter(Boolean);
    let current = prefix;
    let first = true;
    for (const word of words) {
      const blank = current.trim() === '';
      const joined = !(blank || (first && current === prefix));
      const candidate = joined ? current + ' ' + word : current + word;
      first = false;
      // Tabs have no glyph in the standard fonts; measure as they are drawn.
      if (font.widthOfTextAtSize(candidate.replace(/[\t\r]/g, ' '), size) > WIDTH && !blank) {
        out.push(current);
        current = ' '.repeat([...prefix].length) + word;
      } else {
        current = candidate;
      }
    }
    out.push(current);
  }
  return out;
}

async function render() {
  const pdf = await PDFDocument.create();
  pdf.setTitle(safe(note.footLeft));
  pdf.setCreator('Quillon \u2014 Powered by Velmora');
  pdf.setProducer('Quillon');
  const roman = await pdf.embedFont(StandardFonts.TimesRoman);
  const bold = await pdf.embedFont(StandardFonts.TimesRomanBold);
  const helvetica = await pdf.embedFont(StandardFonts.Helvetica);
  const styles = {
    first: [bold, 14, 4, INK], header: [roman, 11, 4, INK], heading: [bold, 11.5, 5, INK],
    body: [roman, 11, 3.5, INK], signoff: [roman, 11, 4, INK], appTitle: [bold, 11.5, 5, INK],
    appLine: [roman, 10.5, 3, INK], finalized: [helvetica, 8, 4, MUTED],
  };
  let page = pdf.addPage([612, 792]);
  let cursor = TOP;
  const newPage = () => { page = pdf.addPage([612, 792]); cursor = TOP; };
  const reserve = (r) => { if (cursor - r < LOWEST) newPage(); };
  const place = (text, [font, size, gap, color]) => {
    for (const line of wrap(safe(text), font, size)) {
      if (cursor - (size + gap) < LOWEST) newPage();
      const drawn = line.replace(/\t/g, ' ').replace(/\r/g, '');
      if (drawn) page.drawText(drawn, { x: LEFT, y: cursor - size, size, font, color });
      cursor -= size + gap;
    }
  };
  note.header.forEach((line, i) => place(line, i === 0 ? styles.first : styles.header));
  cursor -= 6; reserve(8);
  page.drawLine({ start: { x: LEFT, y: cursor }, end: { x: RIGHT, y: cursor }, thickness: 0.6, color: RULE });
  cursor -= 12;
  for (const { heading, body } of note.sections) {
    if (!body.trim()) continue;
    reserve(30); place(heading, styles.heading); place(body, styles.body); cursor -= 9;
  }
  if (note.signoff.length) { cursor -= 6; note.signoff.forEach((l) => place(l, styles.signoff)); }
  for (const block of note.appendix ?? []) {
    cursor -= 14; reserve(30); place(block.title, styles.appTitle);
    block.lines.forEach((l) => place(l, styles.appLine));
  }
  if (note.finalizedLine) { cursor -= 10; place(note.finalizedLine, styles.finalized); }
  const pages = pdf.getPages();
  const left = safe(note.footLeft + (note.synthetic ? ' \u00B7 Synthetic records' : '') + ' \u00B7 Quillon');
  pages.forEach((p, i) => {
    p.drawLine({ start: { x: LEFT, y: 44 }, end: { x: RIGHT, y: 44 }, thickness: 0.5, color: RULE, lineCap: LineCapStyle.Butt });
    p.drawText(left, { x: LEFT, y: 30, size: 8, font: helvetica, color: MUTED });
    const right = `Page ${i + 1} of ${pages.length} \u00B7 Powered by Velmora`;
    const x = RIGHT - helvetica.widthOfTextAtSize(right, 8);
    p.drawText(right, { x, y: 30, size: 8, font: helvetica, color: MUTED, opacity: 0.8 });
  });
  return pdf.save();
}

for (let i = 0; i < 30; ++i) await render();  // warm-up: let the JIT settle
const start = performance.now();
const cpuStart = process.cpuUsage();
let bytes;
for (let i = 0; i < iterations; ++i) bytes = await render();
const cpu = process.cpuUsage(cpuStart);
const msPerDocument = (performance.now() - start) / iterations;
// Process CPU time (all threads, the collector's included): on a busy machine it is the
// fairer figure to set beside the C++ benchmark's CPU time.
const cpuMsPerDocument = (cpu.user + cpu.system) / 1000 / iterations;
if (outPath) writeFileSync(outPath, bytes);
console.log(JSON.stringify({ library: 'pdf-lib 1.17.1', iterations, msPerDocument, cpuMsPerDocument, bytes: bytes.length }));
