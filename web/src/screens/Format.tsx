// The your-format screen: learning the clinician's note format from their own notes.
export function FormatScreen() {
  return (
    <section className="screen" aria-labelledby="screen-title">
      <h1 id="screen-title">Your format</h1>
      <p className="muted">This screen is on its way.</p>
    </section>
  );
}
