// Converts every Word file named on the command line to HTML in one process.
// Prints {"files", "htmlChars", "ms"}; ms excludes the start of node and the module load.
import { readFile } from "node:fs/promises";
import mammoth from "mammoth";

const files = process.argv.slice(2);
const start = performance.now();
let htmlChars = 0;
for (const file of files) {
  const result = await mammoth.convertToHtml({ buffer: await readFile(file) });
  htmlChars += result.value.length;
}
console.log(JSON.stringify({ files: files.length, htmlChars, ms: performance.now() - start }));
