// How a failed call reads on screen, the same in every screen and panel.

/** The failure of a bridge call as the error line shows it. */
export function failureText(what: string, failure: unknown): string {
  const message = failure instanceof Error ? failure.message : String(failure);
  return message ? `${what}: ${message}` : what + '.';
}
