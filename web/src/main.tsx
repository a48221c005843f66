import '@fontsource/geist/latin-400.css';
import '@fontsource/geist/latin-500.css';
import '@fontsource/geist/latin-600.css';
import '@fontsource/newsreader/latin-400.css';
import './styles/app.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Root } from './app/Root';
import { adoptTokenFromAddress } from './app/rpc';

document.documentElement.setAttribute('data-theme', 'light');
adoptTokenFromAddress();
// Pasting the address of a restarted server into the same tab changes only the fragment, which
// does not reload the page: the new token must still replace the old one.
window.addEventListener('hashchange', adoptTokenFromAddress);
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
