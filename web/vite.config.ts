import { defineConfig } from 'vite';

// Service addresses are build settings; the defaults are the hosted service's.
const serviceUrl = process.env.QUILLON_SERVICE_URL ?? 'https://app.velmorahq.com';
const accountUrl = process.env.QUILLON_ACCOUNT_URL ?? 'https://accounts.velmorahq.com';
const supportEmail = process.env.QUILLON_SUPPORT_EMAIL ?? 'support@velmorahq.com';

export default defineConfig({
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
