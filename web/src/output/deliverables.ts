// Saving a deliverable: the program writes it into the versioned folder under Documents on
// the user's own computer (desktop window and `quillon serve` alike); a browser download is
// the fallback when that fails.
import { call } from '../app/rpc';

export interface SavedDeliverable {
  where: 'documents' | 'download';
  path?: string;
}

export async function saveDeliverable(
  parts: string[],
  fileName: string,
  text: string,
  mediaType: string,
): Promise<SavedDeliverable> {
  try {
    const path = await call('saveDeliverable', { parts, fileName, text });
    return { where: 'documents', path };
  } catch (error) {
    console.warn('saving into Documents failed; offering a download instead', error);
  }
  const url = URL.createObjectURL(new Blob([text], { type: mediaType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has taken its copy by then; releasing earlier can cancel it in some engines.
  window.setTimeout(() => URL.revokeObjectURL(url), 1500);
  return { where: 'download' };
}
