// Transcription without the hosted service: the model on this computer or the practice's own
// server, both run by the program. The page only asks what is set up, hands over a model file
// in parts, starts a visit's transcription and follows it.
import { call, type ResultOf } from '../app/rpc';
import { fileBase64 } from '../app/fileBytes';

export type TranscriptionSetup = ResultOf<'transcriptionSetup'>;
export type TranscriptionJob = ResultOf<'transcriptionStatus'>;

/** What this computer transcribes with; null when the program cannot say. */
export async function transcriptionSetup(): Promise<TranscriptionSetup | null> {
  try {
    return await call('transcriptionSetup');
  } catch (failure) {
    console.warn('the transcription setup could not be read', failure);
    return null;
  }
}

// A model is hundreds of megabytes; a request carries one part of it.
const PART_BYTES = 8 * 1024 * 1024;

/** Hands a chosen model file to the program, which checks it before using it. */
export async function addSpeechModel(file: File, onProgress: (fraction: number) => void): Promise<TranscriptionSetup> {
  await call('beginSpeechModel', { bytes: file.size });
  let offset = 0;
  while (offset < file.size) {
    const part = await fileBase64(file.slice(offset, offset + PART_BYTES));
    const answer = await call('addSpeechModelPart', { offset, part });
    offset = answer.received;
    onProgress(file.size ? offset / file.size : 1);
  }
  return call('finishSpeechModel', { fileName: file.name });
}

/** "142.0 MB" */
export function megabytes(bytes: number): string {
  return (bytes / 1e6).toFixed(1) + ' MB';
}

/** The line that says where recordings go. */
export function routeLine(setup: TranscriptionSetup | null): string | null {
  if (!setup) return null;
  if (setup.route === 'server' && setup.server) {
    return 'Recordings are transcribed by your practice’s server, ' + setup.server.baseAddress + '.';
  }
  if (setup.route === 'computer' && setup.model) {
    return 'Recordings are transcribed on this computer (' + setup.model.label + ' model).';
  }
  return null;
}
