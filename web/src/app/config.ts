// Settings fixed when the content is built. The service addresses come from the build
// environment (QUILLON_SERVICE_URL, QUILLON_ACCOUNT_URL) so a development build can point at
// the stand-in service; their domains must be among those the host's security policy allows.

declare const __QUILLON_SERVICE_URL__: string;
declare const __QUILLON_ACCOUNT_URL__: string;
declare const __QUILLON_SUPPORT_EMAIL__: string;

export const appConfig = {
  name: 'Quillon',
  descriptor: 'Clinical documentation',
  slug: 'quillon',
  appUrl: __QUILLON_SERVICE_URL__,
  version: '1.0.0',
} as const;

export const maker = {
  company: 'Velmora Health Software',
  city: 'Portland, Oregon',
  supportEmail: __QUILLON_SUPPORT_EMAIL__,
} as const;

/**
 * Base of every "/api/" request. Served by the hosted service itself (plain https page on
 * its own origin) the paths are relative; inside the program, and from a local file, it is
 * the configured service address.
 */
export function serviceBaseAddress(): string {
  if (insideProgram()) return appConfig.appUrl;
  const protocol = window.location.protocol;
  if (protocol === 'file:') return appConfig.appUrl;
  return '';
}

/** Base address of the account service, used only to accept a sign-in link. */
export function accountServiceAddress(): string {
  return __QUILLON_ACCOUNT_URL__;
}

/**
 * True when the page comes from the program: the desktop window's private scheme, or
 * `quillon serve` on the loopback address. Both answer /rpc on the same origin.
 */
export function insideProgram(): boolean {
  const { protocol, hostname } = window.location;
  if (protocol === 'quillon:') return true;
  return hostname === '127.0.0.1' || hostname === 'localhost' || hostname === '[::1]';
}
