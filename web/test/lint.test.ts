// The lint's boundaries, checked on snippets: a config edit that quietly stops refusing a
// bypass of the bridge client, or an import against the folders' direction, fails here.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ESLint } from 'eslint';

const eslint = new ESLint({ cwd: new URL('..', import.meta.url).pathname });

async function refusals(filePath: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return result.messages.map((m) => `${m.ruleId}: ${m.message}`);
}

const cases: { what: string; file: string; code: string; refused: RegExp | null }[] = [
  { what: 'a fetch of the endpoint', file: 'src/screens/Probe.ts', code: "export const f = () => fetch('/rpc');", refused: /no-restricted-syntax/ },
  { what: 'the endpoint in a template', file: 'src/capture/probe.ts', code: 'export const f = (o: string) => fetch(`${o}/rpc`);', refused: /no-restricted-syntax/ },
  { what: 'the endpoint in the client', file: 'src/app/rpc.ts', code: "export const f = () => fetch('/rpc');", refused: null },
  { what: 'an import of the client', file: 'src/screens/Probe.ts', code: "import { call } from '../app/rpc';\nexport const f = call;", refused: null },
  { what: 'a screen importing the shell', file: 'src/screens/Probe.ts', code: "import { Frame } from '../shell/Frame';\nexport const f = Frame;", refused: /no-restricted-imports/ },
  { what: 'app importing a screen', file: 'src/app/probe.ts', code: "import { Help } from '../screens/Help';\nexport const f = Help;", refused: /no-restricted-imports/ },
  { what: 'capture importing a screen', file: 'src/capture/probe.ts', code: "import { fileName } from '../screens/visits';\nexport const f = fileName;", refused: /no-restricted-imports/ },
  { what: 'the shell importing a screen', file: 'src/shell/Probe.ts', code: "import { Help } from '../screens/Help';\nexport const f = Help;", refused: null },
];

for (const c of cases) {
  test(`lint: ${c.what} is ${c.refused ? 'refused' : 'allowed'}`, async () => {
    const found = await refusals(c.file, c.code);
    if (c.refused) assert.ok(found.some((m) => c.refused!.test(m)), `${c.file}: ${found.join('; ') || 'nothing refused'}`);
    else assert.deepEqual(found, []);
  });
}
