// Lint for the web UI: TypeScript's recommended rules, the rules of hooks, and one boundary:
// only the bridge client (src/app/rpc.ts) may name the core's endpoint, so every call to the
// core goes through its typed, checked path.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// esquery's regular expressions cannot hold a "/", so the endpoint's slash is written as \x2F.
const ENDPOINT = '/\\x2Frpc(?![\\w-])/';
const ONLY_THE_CLIENT = 'Only the bridge client (src/app/rpc.ts) talks to /rpc: call the core through it.';
// Module paths ("../app/rpc") name the client itself, not the endpoint.
const NOT_A_MODULE = ':not(ImportDeclaration > Literal, ExportNamedDeclaration > Literal, ExportAllDeclaration > Literal, ImportExpression > Literal)';

/** Forbids files matching `files` to import from the folders of src named in `folders`. */
function importsNoneOf(files, folders) {
  const message = `The web's folders import one way (shell -> screens -> capture, output -> app): not from ${folders.join(', ')}.`;
  return {
    files: [files],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ group: folders.flatMap((folder) => [`**/${folder}/*`, `**/${folder}`]), message }] },
      ],
    },
  };
}

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'src/app/contract.gen.ts'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      'no-restricted-syntax': [
        'error',
        { selector: `Literal[value=${ENDPOINT}]${NOT_A_MODULE}`, message: ONLY_THE_CLIENT },
        { selector: `TemplateElement[value.raw=${ENDPOINT}]`, message: ONLY_THE_CLIENT },
      ],
    },
  },
  { files: ['src/app/rpc.ts'], rules: { 'no-restricted-syntax': 'off' } },
  // The folders import one way: shell -> screens -> capture, output -> app.
  importsNoneOf('src/app/**', ['shell', 'screens', 'capture', 'output']),
  importsNoneOf('src/{capture,output}/**', ['shell', 'screens']),
  importsNoneOf('src/screens/**', ['shell']),
  {
    files: ['scripts/**/*.mjs', 'vite.config.ts', 'eslint.config.js', 'test/**/*.ts'],
    languageOptions: { globals: { ...globals.node } },
  },
);
