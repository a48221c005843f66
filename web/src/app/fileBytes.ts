// Picked and dropped files go over the bridge as Base64. The browser encodes them off the main
// thread (a data URL), so even a large file does not freeze the page while it is read.

/** The file's bytes as Base64. Rejects when the browser cannot read the file. */
export function fileBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('the file could not be read'));
    reader.readAsDataURL(file);
  });
}
