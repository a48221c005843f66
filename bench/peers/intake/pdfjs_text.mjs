// Reads the text items (string, transform, width, font name) of every page of the PDF files
// named on the command line, in one process, as a PDF line builder on pdf.js would.
// Prints {"files", "items", "ms"}; ms excludes the start of node and the module load.
import { readFile } from "node:fs/promises";
import { getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";

const files = process.argv.slice(2);
const start = performance.now();
let items = 0;
for (const file of files) {
  const data = new Uint8Array(await readFile(file));
  const document = await getDocument({ data, isEvalSupported: false, useSystemFonts: true,
                                       disableFontFace: true, verbosity: 0 }).promise;
  for (let number = 1; number <= document.numPages; number++) {
    const page = await document.getPage(number);
    const content = await page.getTextContent();
    for (const item of content.items) {
      if (typeof item.str !== "string") continue;
      const font = content.styles[item.fontName]?.fontFamily ?? item.fontName;
      if (item.transform.length === 6 && font !== undefined && item.width >= 0) items++;
    }
    page.cleanup();
  }
  await document.destroy();
}
console.log(JSON.stringify({ files: files.length, items, ms: performance.now() - start }));
