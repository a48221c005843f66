// Saving a deliverable: the program writes it into the versioned folder under Documents on
// the user's own computer (desktop window and `quillon serve` alike); a browser download is
// the fallback when that fails.
import { call } from '../app/rpc';

export interface SavedDeliverable {
  where: 'documents' | 'download';
  path?: string;
}

/** A deliverable's content: text, or bytes as the core hands them over, in Base64 (a PDF). */
export type DeliverableContent = { text: string } | { contentBase64: string };

export async function saveDeliverable(
  parts: string[],
  fileName: string,
  content: DeliverableContent,
  mediaType: string,
): Promise<SavedDeliverable> {
  try {
    const path = await call('saveDeliverable', { parts, fileName, ...content });
    return { where: 'documents', path };
  } catch (error) {
    console.warn('saving into Documents failed; offering a download instead', error);
  }
  const body =
    'text' in content ? content.text : Uint8Array.from(atob(content.contentBase64), (c) => c.charCodeAt(0));
  const url = URL.createObjectURL(new Blob([body], { type: mediaType }));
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
