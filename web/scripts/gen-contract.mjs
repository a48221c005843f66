// Writes src/app/contract.gen.ts from the bridge contract (host/rpc/contract.json): one
// TypeScript type per shared record and, in `BridgeMethods`, every method's params and result.
// The generated file is rebuilt on every web build and never edited by hand.
import { readFile, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { compile } from 'json-schema-to-typescript';

const here = (path) => fileURLToPath(new URL(path, import.meta.url));
const contract = JSON.parse(await readFile(here('../../host/rpc/contract.json'), 'utf8'));

const methods = {};
for (const [name, entry] of Object.entries(contract.methods)) {
  methods[name] = {
    description: entry.description,
    type: 'object',
    properties: { params: entry.params, result: entry.result },
    required: ['params', 'result'],
    additionalProperties: false,
  };
}
// Every shared record is named after its definition, whether or not a method reaches it.
const definitions = {};
for (const [name, schema] of Object.entries(contract.definitions)) {
  definitions[name] = { title: name, ...schema };
}

const source = await compile(
  {
    title: 'BridgeMethods',
    description: "Every bridge method's parameters and answer, by method name.",
    type: 'object',
    properties: methods,
    required: Object.keys(methods),
    additionalProperties: false,
    definitions,
  },
  'BridgeMethods',
  {
    bannerComment: '// Generated from host/rpc/contract.json by web/scripts/gen-contract.mjs; do not edit.',
    unreachableDefinitions: true,
    additionalProperties: false,
    strictIndexSignatures: true,
    format: false,
    maxItems: -1,
  },
);
// The contract's size limits as constants, so that no screen works them out by hand.
const base64 = contract.definitions.Base64.maxLength;
const limits = `
/** The longest Base64 text the bridge takes (the contract's \`Base64\`). */
export const BASE64_MAX_LENGTH = ${base64};
/** The most bytes that still fit in BASE64_MAX_LENGTH once written as Base64. */
export const BASE64_MAX_BYTES = ${Math.floor(base64 / 4) * 3};
`;
await writeFile(here('../src/app/contract.gen.ts'), source + limits);
