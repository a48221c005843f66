import { defineConfig, type HtmlTagDescriptor, type Plugin } from 'vite';

// Service addresses are build settings; the defaults are the hosted service's.
const serviceUrl = process.env.QUILLON_SERVICE_URL ?? 'https://app.velmorahq.com';
const accountUrl = process.env.QUILLON_ACCOUNT_URL ?? 'https://accounts.velmorahq.com';
const supportEmail = process.env.QUILLON_SUPPORT_EMAIL ?? 'support@velmorahq.com';

/**
 * Lets the entry page start the download of the interface chunk, which the small entry script
 * imports only after sending its start-up requests, at once instead of after the entry has
 * run. The type faces are not preloaded: with at most six connections to the server, three
 * font downloads held back the start-up requests and the stylesheet and measured slower to
 * the first paint; the faces swap in (font-display: swap) without delaying it. Libraries
 * loaded on demand (the authentication client) are left out.
 */
function preloadFirstScreen(): Plugin {
  let base = './';
  return {
    name: 'quillon-preload-first-screen',
    apply: 'build',
    configResolved(config) {
      base = config.base;
    },
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const { bundle, chunk: entry } = ctx;
        if (!bundle || !entry) return html;
        const tags: HtmlTagDescriptor[] = [];
        const preloaded = new Set<string>([entry.fileName, ...entry.imports]);
        const addScript = (file: string) => {
          const chunk = bundle[file];
          if (preloaded.has(file) || !chunk || chunk.type !== 'chunk') return;
          preloaded.add(file);
          tags.push({ tag: 'link', attrs: { rel: 'modulepreload', crossorigin: true, href: base + file }, injectTo: 'head' });
          // The screens' stylesheets travel with their chunk; the first screen waits for them.
          for (const css of chunk.viteMetadata?.importedCss ?? []) {
            tags.push({ tag: 'link', attrs: { rel: 'preload', as: 'style', href: base + css }, injectTo: 'head' });
          }
          chunk.imports.forEach(addScript);
        };
        for (const file of entry.dynamicImports) {
          const chunk = bundle[file];
          if (chunk?.type === 'chunk' && chunk.facadeModuleId?.endsWith('/src/shell/mount.tsx')) addScript(file);
        }
        // The entry only sends requests and imports the rest, so it may run as soon as it has
        // arrived instead of waiting for the stylesheet as a deferred script would; the page
        // is still not painted before the stylesheet is in.
        const entryTag = `<script type="module" crossorigin src="${base}${entry.fileName}">`;
        if (!html.includes(entryTag)) throw new Error('entry script tag not found in index.html');
        html = html.replace(entryTag, `<script type="module" async crossorigin src="${base}${entry.fileName}">`);
        return { html, tags };
      },
    },
  };
}

export default defineConfig({
  plugins: [preloadFirstScreen()],
  // Relative asset paths: the same build is served from the private scheme and from loopback.
  base: './',
  define: {
    __QUILLON_SERVICE_URL__: JSON.stringify(serviceUrl),
    __QUILLON_ACCOUNT_URL__: JSON.stringify(accountUrl),
    __QUILLON_SUPPORT_EMAIL__: JSON.stringify(supportEmail),
  },
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 400,
  },
  server: {
    // `npm run dev` against a running `quillon serve`: QUILLON_SERVE=http://127.0.0.1:PORT
    proxy: process.env.QUILLON_SERVE
      ? {
          '/rpc': {
            target: process.env.QUILLON_SERVE,
            changeOrigin: true,
            headers: { Origin: process.env.QUILLON_SERVE },
          },
        }
      : undefined,
  },
});
