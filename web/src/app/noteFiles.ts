// The file name endings of note files, as the core lists them: what a folder of past notes is
// scanned for and what the file choosers offer. Asked once per page; a failed ask is asked
// again next time.
import { useState } from 'react';
import { useLoad } from './hooks';
import { call } from './rpc';

let asked: Promise<string[]> | null = null;

export function noteFileTypes(): Promise<string[]> {
  if (!asked) {
    asked = call('noteFileTypes', {});
    asked.catch(() => {
      asked = null;
    });
  }
  return asked;
}

/** True when `name` ends in "." and one of `types`, in any case. */
export function hasNoteFileType(name: string, types: string[]): boolean {
  const dot = name.lastIndexOf('.');
  return dot >= 0 && types.includes(name.slice(dot + 1).toLowerCase());
}

/** The endings as a file chooser's `accept` (".pdf,.docx,…"); undefined until they are known. */
export function useNoteFileAccept(): string | undefined {
  const [accept, setAccept] = useState<string | undefined>(undefined);
  useLoad(
    noteFileTypes,
    [],
    (types) => setAccept(types.map((type) => '.' + type).join(',')),
    // Until the core answers, a chooser offers every file; the core still reads each by its content.
    () => setAccept(undefined),
  );
  return accept;
}
