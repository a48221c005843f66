// The import screen: bringing an archive of past notes in as imported visits.
export function ImportScreen() {
  return (
    <section className="screen" aria-labelledby="screen-title">
      <h1 id="screen-title">Import past notes</h1>
      <p className="muted">This screen is on its way.</p>
    </section>
  );
}
