// Everything the interface draws with: loaded by the entry script after it has sent the
// start-up requests (see main.tsx), and preloaded by the entry page so it is not fetched late.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Root } from './Root';

export function mount(element: HTMLElement): void {
  createRoot(element).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
}
