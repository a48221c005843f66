import { defineConfig, type HtmlTagDescriptor, type Plugin } from 'vite';

// Service addresses are build settings; the defaults are the hosted service's.
const serviceUrl = process.env.QUILLON_SERVICE_URL ?? 'https://app.velmorahq.com';
const accountUrl = process.env.QUILLON_ACCOUNT_URL ?? 'https://accounts.velmorahq.com';
const supportEmail = process.env.QUILLON_SUPPORT_EMAIL ?? 'support@velmorahq.com';

// The type faces the welcome screen and the frame draw their first text in. The other weights
// (and the .woff fallbacks) load only when something uses them.
const FIRST_SCREEN_FONTS = /(^|\/)(geist-latin-400|geist-latin-500|newsreader-latin-400)-normal-[\w-]+\.woff2$/;

/**
 * Lets the entry page start every download the first screen needs at once: the interface
 * chunk that the small entry script imports only after sending its start-up requests, and the
 * type faces, which the browser would otherwise ask for only after the screen is laid out
 * (drawing the text twice, first in a fallback face). Libraries loaded on demand (the
 * authentication client) are left out.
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
          chunk.imports.forEach(addScript);
        };
        for (const file of entry.dynamicImports) {
          const chunk = bundle[file];
          if (chunk?.type === 'chunk' && chunk.facadeModuleId?.endsWith('/src/app/mount.tsx')) addScript(file);
        }
        for (const file of Object.keys(bundle)) {
          if (!FIRST_SCREEN_FONTS.test(file)) continue;
          tags.push({
            tag: 'link',
            attrs: { rel: 'preload', as: 'font', type: 'font/woff2', crossorigin: true, href: base + file },
            injectTo: 'head',
          });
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
