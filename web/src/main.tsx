import '@fontsource/geist/latin-400.css';
import '@fontsource/geist/latin-500.css';
import '@fontsource/geist/latin-600.css';
import '@fontsource/newsreader/latin-400.css';
import './styles/app.css';
import { adoptTokenFromAddress } from './app/rpc';
import { beginStartupLoad } from './shell/startup';
import { getAuthClient } from './capture/service';

// This entry is kept small on purpose: it sends the requests the first screen waits for and
// only then pulls in the interface code, so those round trips overlap its download and parse.
document.documentElement.setAttribute('data-theme', 'light');
adoptTokenFromAddress();
// Pasting the address of a restarted server into the same tab changes only the fragment, which
// does not reload the page: the new token must still replace the old one.
window.addEventListener('hashchange', adoptTokenFromAddress);
beginStartupLoad();
// A whole sign-in link in the address will need the authentication client: making it (the
// service configuration, then the client library) starts now and is shared with the root's
// redemption of the link. A link missing a part is refused without any request, so it waits.
const query = new URL(window.location.href).searchParams;
if (query.get('t') && query.get('account')) void getAuthClient();

// The entry runs as soon as it arrives (see vite.config.ts), possibly before the parser has
// reached the root element.
const parsed = new Promise<void>((resolve) => {
  if (document.readyState !== 'loading') resolve();
  else document.addEventListener('DOMContentLoaded', () => resolve(), { once: true });
});

Promise.all([import('./shell/mount'), parsed])
  .then(([{ mount }]) => mount(document.getElementById('root')!))
  .catch((error) => console.error('the interface could not be loaded', error));
