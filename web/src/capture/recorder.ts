// The dictation recorder's logic, kept apart from React so that a fake clock and fake media
// objects can drive every path: device list, opening and checking the microphone, level
// watching with the silence abort, the time limit, the mic test and every way out.
//
// Its design is about not losing a visit's dictation to a silent, muted, busy or vanished
// microphone: the input is checked before recording, watched while recording, and every
// failure ends idle with one plain message and the microphone released.

export const SILENCE_RMS_THRESHOLD = 2;
export const SILENCE_TIMEOUT_MS = 3000;
export const MAX_RECORDING_SECONDS = 600;
export const WARNING_FROM_SECONDS = 540;
export const CHUNK_MS = 1000;
export const CLOCK_TICK_MS = 250;
export const LEVEL_SAMPLE_MS = 100;
export const LEVEL_FFT_SIZE = 512;
export const MIC_TEST_MS = 2000;

export const PREFERRED_AUDIO_TYPES = [
  'audio/mp4',
  'audio/webm;codecs=opus',
  'audio/webm',
  'audio/ogg;codecs=opus',
] as const;

export const TEXTS = {
  noAccess: 'This window cannot record audio. Upload a recording or type the dictation instead.',
  gone: 'The microphone you picked is gone. Back to your system default.',
  didNotAnswer: 'The microphone you picked did not answer. Using your system default for this recording.',
  noTrack: 'The microphone opened but produced no audio. Pick a different microphone and try again.',
  notLive: 'That microphone is no longer connected. Pick a different microphone and try again.',
  muted: 'That microphone is muted. Unmute it in your sound settings, or pick a different microphone.',
  systemDefault: 'System default input',
  disconnected: 'The microphone was disconnected mid-recording. Pick another input and record again.',
  permission:
    'Microphone permission is off for Quillon. Turn it on in System Settings → Privacy & Security → Microphone (Windows: Settings → Privacy → Microphone), then press Record again.',
  notFound: 'No microphone was found. Plug one in or pick a different input.',
  inUse: 'The microphone is in use by another app. Close the call or recording app and try again.',
} as const;

export function phoneNotice(label: string): string {
  return `Recording from ${label}. If your phone is not next to you, pick this computer's microphone below.`;
}

export function silenceMessage(label: string): string {
  return `No sound is reaching Quillon from ${label || 'the microphone'}. Check that it is the right input and unmuted.`;
}

/** The message for a failure to open the microphone, by the failure's name. */
export function openErrorMessage(failure: unknown): string {
  const { name, message } = (failure ?? {}) as { name?: unknown; message?: unknown };
  const text = typeof message === 'string' ? message : '';
  switch (name) {
    case 'NotAllowedError':
    case 'SecurityError':
      return TEXTS.permission;
    case 'NotFoundError':
    case 'DevicesNotFoundError':
      return TEXTS.notFound;
    case 'NotReadableError':
    case 'TrackStartError':
      return TEXTS.inUse;
  }
  if (typeof name === 'string' && name) return `Could not open the microphone: ${text || 'unknown error'}`;
  return text || 'Could not open the microphone: unknown error';
}

/** Root mean square of 8-bit samples around their mid value 128. */
export function rmsOf(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) {
    const d = samples[i] - 128;
    sum += d * d;
  }
  return Math.sqrt(sum / samples.length);
}

/** The meter's 0–100 level for an rms. */
export function levelOf(rms: number): number {
  return Math.min(100, Math.round((rms / 128) * 600));
}

export function formatElapsed(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// ---- The slices of the web platform the recorder uses (so tests can fake them) ----

export interface TrackLike {
  readonly label: string;
  readonly readyState: string;
  readonly muted: boolean;
  stop(): void;
  addEventListener(type: 'ended', listener: () => void): void;
  removeEventListener(type: 'ended', listener: () => void): void;
}

export interface StreamLike {
  getAudioTracks(): TrackLike[];
  getTracks(): TrackLike[];
}

export interface DeviceInfoLike {
  readonly kind: string;
  readonly deviceId: string;
  readonly label: string;
}

export interface MediaDevicesLike {
  getUserMedia?(constraints: { audio: Record<string, unknown> }): Promise<StreamLike>;
  enumerateDevices?(): Promise<DeviceInfoLike[]>;
  addEventListener?(type: 'devicechange', listener: () => void): void;
  removeEventListener?(type: 'devicechange', listener: () => void): void;
}

export interface MediaRecorderLike {
  readonly state: string;
  readonly mimeType: string;
  ondataavailable: ((event: { data: Blob }) => void) | null;
  onstop: (() => void) | null;
  start(timeslice?: number): void;
  stop(): void;
}

export interface MediaRecorderFactory {
  create(stream: StreamLike, mimeType?: string): MediaRecorderLike;
  /** Undefined when the recorder cannot report support at all. */
  isTypeSupported?(type: string): boolean;
}

export interface AnalyserLike {
  fftSize: number;
  getByteTimeDomainData(into: Uint8Array): void;
}

export interface AudioContextLike {
  readonly state: string;
  resume(): Promise<void>;
  close(): Promise<void>;
  createAnalyser(): AnalyserLike;
  createMediaStreamSource(stream: StreamLike): { connect(node: AnalyserLike): void };
}

export interface RecognitionResultListLike {
  readonly length: number;
  [index: number]: { readonly isFinal: boolean; 0: { readonly transcript: string } };
}

export interface RecognizerLike {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((event: { resultIndex: number; results: RecognitionResultListLike }) => void) | null;
  onerror: (() => void) | null;
  start(): void;
  stop(): void;
}

export interface RecorderEnv {
  now(): number;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  mediaDevices?: MediaDevicesLike;
  mediaRecorder?: MediaRecorderFactory;
  createAudioContext?(): AudioContextLike;
  createRecognizer?(): RecognizerLike;
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
}

export type Mode = 'idle' | 'recording' | 'testing';

export interface Device {
  id: string;
  label: string;
}

export interface RecorderState {
  mode: Mode;
  error: string | null;
  notice: string | null;
  deviceLabel: string | null;
  devices: Device[];
  chosenDevice: string;
  elapsed: number;
  level: number;
  playback: string | null;
}

export interface RecorderInputs {
  onAudio(audio: Blob, seconds: number): void;
  liveTextAllowed: boolean;
  onLiveText?: (text: string) => void;
}

/** What one recording or mic test holds while it runs. */
interface Session {
  kind: 'recording' | 'testing';
  stream: StreamLike;
  track: TrackLike;
  recorder: MediaRecorderLike | null;
  type: string;
  chunks: Blob[];
  start: number;
  levelTimer: unknown;
  clockTimer: unknown;
  testTimer: unknown;
  context: AudioContextLike | null;
  recognizer: RecognizerLike | null;
  onEnded: (() => void) | null;
  stopping: boolean;
}

export const INITIAL_STATE: RecorderState = {
  mode: 'idle',
  error: null,
  notice: null,
  deviceLabel: null,
  devices: [],
  chosenDevice: '',
  elapsed: 0,
  level: 0,
  playback: null,
};

export class RecorderController {
  state: RecorderState = INITIAL_STATE;
  private session: Session | null = null;
  // Set while the microphone is being opened, so a second press cannot open it twice.
  private opening = false;
  private attached = false;
  private readonly onDeviceChange = () => void this.refreshDevices();

  constructor(
    private readonly env: RecorderEnv,
    private inputs: RecorderInputs,
    private readonly onChange: (state: RecorderState) => void = () => {},
  ) {}

  /** The latest inputs from the screen; a running recording hands over to the newest handler. */
  setInputs(inputs: RecorderInputs): void {
    this.inputs = inputs;
  }

  attach(): void {
    this.attached = true;
    this.env.mediaDevices?.addEventListener?.('devicechange', this.onDeviceChange);
    void this.refreshDevices();
  }

  /**
   * The screen goes away. A running recording is finished and handed over through `onAudio`
   * (after this returns, once the recorder delivers its last chunk): a dictation is never
   * silently lost. A running mic test is dropped. The microphone and the timers are released.
   */
  detach(): void {
    this.attached = false;
    this.env.mediaDevices?.removeEventListener?.('devicechange', this.onDeviceChange);
    const session = this.session;
    if (session?.kind === 'recording') this.stopNormally();
    else if (session) this.abort(null);
    if (this.state.playback) this.env.revokeObjectURL(this.state.playback);
  }

  private set(patch: Partial<RecorderState>): void {
    if (!this.attached) {
      this.state = { ...this.state, ...patch };
      return;
    }
    let changed = false;
    for (const key of Object.keys(patch) as (keyof RecorderState)[]) {
      if (this.state[key] !== patch[key]) changed = true;
    }
    if (!changed) return;
    this.state = { ...this.state, ...patch };
    this.onChange(this.state);
  }

  private clearPlayback(): void {
    if (this.state.playback) this.env.revokeObjectURL(this.state.playback);
    this.set({ error: null, notice: null, playback: null });
  }

  async refreshDevices(): Promise<void> {
    let devices: Device[] = [];
    try {
      const all = (await this.env.mediaDevices?.enumerateDevices?.()) ?? [];
      devices = all.filter((d) => d.kind === 'audioinput').map((d) => ({ id: d.deviceId, label: d.label }));
    } catch {
      devices = [];
    }
    const chosen = this.state.chosenDevice;
    if (chosen && devices.length > 0 && !devices.some((d) => d.id === chosen)) {
      this.set({ devices, chosenDevice: '', notice: TEXTS.gone });
    } else {
      this.set({ devices });
    }
  }

  choose(deviceId: string): void {
    if (this.state.mode === 'recording') return;
    this.set({ chosenDevice: deviceId });
  }

  private async openMicrophone(): Promise<StreamLike> {
    const devices = this.env.mediaDevices;
    if (!devices?.getUserMedia) throw new Error(TEXTS.noAccess);
    const base = { echoCancellation: true, noiseSuppression: true };
    const chosen = this.state.chosenDevice;
    if (chosen) {
      try {
        return await devices.getUserMedia({ audio: { ...base, deviceId: { exact: chosen } } });
      } catch {
        this.set({ chosenDevice: '', notice: TEXTS.didNotAnswer });
      }
    }
    return devices.getUserMedia({ audio: base });
  }

  /** The first audio track, or the message saying why the stream cannot be used. */
  private checkStream(stream: StreamLike): TrackLike | string {
    const track = stream.getAudioTracks()[0];
    const problem = !track
      ? TEXTS.noTrack
      : track.readyState !== 'live'
        ? TEXTS.notLive
        : track.muted
          ? TEXTS.muted
          : null;
    if (!problem) return track;
    stopTracks(stream);
    return problem;
  }

  private nameInput(track: TrackLike): void {
    const label = track.label || TEXTS.systemDefault;
    this.set({ deviceLabel: label });
    if (/iphone|ipad/i.test(label)) this.set({ notice: phoneNotice(label) });
  }

  /** Opens and checks the microphone; null when it failed (the error is then showing). */
  private async openChecked(): Promise<{ stream: StreamLike; track: TrackLike } | null> {
    let stream: StreamLike;
    try {
      stream = await this.openMicrophone();
    } catch (failure) {
      this.set({ error: openErrorMessage(failure) });
      return null;
    }
    if (!this.attached) {
      // The screen went away while the microphone was being opened.
      stopTracks(stream);
      return null;
    }
    const checked = this.checkStream(stream);
    if (typeof checked === 'string') {
      this.set({ error: checked });
      void this.refreshDevices();
      return null;
    }
    this.nameInput(checked);
    void this.refreshDevices();
    return { stream, track: checked };
  }

  private chooseType(): string {
    const factory = this.env.mediaRecorder;
    if (!factory?.isTypeSupported) return '';
    for (const type of PREFERRED_AUDIO_TYPES) {
      try {
        if (factory.isTypeSupported(type)) return type;
      } catch {
        return '';
      }
    }
    return '';
  }

  async record(disabled = false): Promise<void> {
    if (disabled || this.opening || this.state.mode !== 'idle') return;
    this.opening = true;
    try {
      this.clearPlayback();
      const opened = await this.openChecked();
      if (!opened) return;
      const { stream, track } = opened;
      const type = this.chooseType();
      const session = this.startSession('recording', stream, track, type);
      if (!session) return;
      const recorder = session.recorder!;
      session.onEnded = () => {
        if (this.session === session && recorder.state !== 'inactive') this.abort(TEXTS.disconnected);
      };
      track.addEventListener('ended', session.onEnded);
      try {
        recorder.start(CHUNK_MS);
      } catch (failure) {
        this.session = null;
        this.release(session);
        const message = (failure as { message?: unknown })?.message;
        this.set({ error: `Could not start the recorder: ${typeof message === 'string' && message ? message : 'unknown'}` });
        return;
      }
      this.set({ mode: 'recording', elapsed: 0 });
      this.watchLevel(session, () => this.abort(silenceMessage(track.label)));
      session.clockTimer = this.env.setInterval(() => this.tick(session), CLOCK_TICK_MS);
      this.startRecognizer(session);
    } finally {
      this.opening = false;
    }
  }

  private tick(session: Session): void {
    if (this.session !== session || session.stopping) return;
    const elapsed = Math.floor((this.env.now() - session.start) / 1000);
    this.set({ elapsed });
    if (elapsed >= MAX_RECORDING_SECONDS) this.stopNormally();
  }

  private watchLevel(session: Session, onSilence: (() => void) | null): void {
    let context: AudioContextLike;
    let analyser: AnalyserLike;
    try {
      if (!this.env.createAudioContext) return;
      context = this.env.createAudioContext();
      session.context = context;
      if (context.state === 'suspended') void context.resume().catch(() => {});
      analyser = context.createAnalyser();
      analyser.fftSize = LEVEL_FFT_SIZE;
      context.createMediaStreamSource(session.stream).connect(analyser);
    } catch {
      // Without an analyser nothing is watched; the recording itself goes on.
      return;
    }
    const samples = new Uint8Array(LEVEL_FFT_SIZE);
    let silenceSince = this.env.now();
    let heard = false;
    session.levelTimer = this.env.setInterval(() => {
      if (this.session !== session || session.stopping) return;
      if (context.state === 'suspended') {
        // Time in a suspended context hears nothing, so it does not count towards silence.
        void context.resume().catch(() => {});
        silenceSince = this.env.now();
        return;
      }
      analyser.getByteTimeDomainData(samples);
      const rms = rmsOf(samples);
      this.set({ level: levelOf(rms) });
      if (rms >= SILENCE_RMS_THRESHOLD) heard = true;
      if (
        onSilence &&
        !heard &&
        context.state === 'running' &&
        this.env.now() - silenceSince >= SILENCE_TIMEOUT_MS
      ) {
        onSilence();
      }
    }, LEVEL_SAMPLE_MS);
  }

  private startRecognizer(session: Session): void {
    const { liveTextAllowed, onLiveText } = this.inputs;
    if (!liveTextAllowed || !onLiveText || !this.env.createRecognizer) return;
    try {
      const recognizer = this.env.createRecognizer();
      recognizer.continuous = true;
      recognizer.interimResults = true;
      recognizer.lang = 'en-US';
      let finalText = '';
      recognizer.onresult = (event) => {
        try {
          let interim = '';
          for (let i = event.resultIndex; i < event.results.length; i++) {
            const result = event.results[i];
            if (result.isFinal) finalText += result[0].transcript + ' ';
            else interim += result[0].transcript;
          }
          this.inputs.onLiveText?.((finalText + interim).trim());
        } catch {
          // Live text is a convenience; the recording does not depend on it.
        }
      };
      recognizer.onerror = () => {};
      recognizer.start();
      session.recognizer = recognizer;
    } catch {
      // As above: a recogniser that fails is left out.
    }
  }

  /** Stop button, time limit, or leaving the screen: the recording is handed over. */
  stop(): void {
    if (this.session?.kind === 'recording') this.stopNormally();
  }

  private stopNormally(): void {
    const session = this.session;
    if (!session || session.kind !== 'recording' || session.stopping) return;
    session.stopping = true;
    // The meter and the clock stop at once; a late silence verdict must not discard audio
    // the clinician has already asked to keep.
    this.stopTimers(session);
    const recorder = session.recorder!;
    const finish = () => {
      recorder.onstop = null;
      const seconds = (this.env.now() - session.start) / 1000;
      const audio = new Blob(session.chunks, { type: recorder.mimeType || session.type || 'audio/webm' });
      if (this.session === session) this.session = null;
      this.release(session);
      this.set({ mode: 'idle' });
      if (audio.size > 0) this.inputs.onAudio(audio, seconds);
    };
    if (recorder.state === 'inactive') {
      finish();
      return;
    }
    recorder.onstop = finish;
    try {
      recorder.stop();
    } catch {
      finish();
    }
  }

  /** Silence, disconnection or leaving a test: nothing is handed over. */
  private abort(message: string | null): void {
    const session = this.session;
    if (!session) return;
    this.session = null;
    if (session.recorder) {
      session.recorder.onstop = null;
      session.recorder.ondataavailable = null;
      try {
        if (session.recorder.state !== 'inactive') session.recorder.stop();
      } catch {
        // Already stopped.
      }
    }
    session.chunks = [];
    this.release(session);
    this.set({ mode: 'idle', ...(message ? { error: message } : {}) });
  }

  private stopTimers(session: Session): void {
    if (session.levelTimer !== null) this.env.clearInterval(session.levelTimer);
    if (session.clockTimer !== null) this.env.clearInterval(session.clockTimer);
    if (session.testTimer !== null) this.env.clearTimeout(session.testTimer);
    session.levelTimer = session.clockTimer = session.testTimer = null;
  }

  private release(session: Session): void {
    this.stopTimers(session);
    if (session.context) {
      void session.context.close().catch(() => {});
      session.context = null;
    }
    if (session.recognizer) {
      session.recognizer.onresult = null;
      try {
        session.recognizer.stop();
      } catch {
        // Already stopped.
      }
      session.recognizer = null;
    }
    if (session.onEnded) session.track.removeEventListener('ended', session.onEnded);
    session.onEnded = null;
    stopTracks(session.stream);
    this.set({ level: 0 });
  }

  /**
   * Creates the media recorder on an opened stream (the recorder's own type when `type` is
   * empty) and makes it the current session, collecting every non-empty chunk; when it cannot be
   * created the stream is stopped, `error` says why and nothing is returned.
   */
  private startSession(kind: Session['kind'], stream: StreamLike, track: TrackLike, type: string): Session | null {
    let recorder: MediaRecorderLike;
    try {
      if (!this.env.mediaRecorder) throw new Error('this window has no media recorder');
      recorder = this.env.mediaRecorder.create(stream, type || undefined);
    } catch (failure) {
      stopTracks(stream);
      const message = (failure as { message?: unknown })?.message;
      this.set({ error: `Could not start the recorder: ${typeof message === 'string' && message ? message : 'unknown'}` });
      return null;
    }
    const session: Session = {
      kind,
      stream,
      track,
      recorder,
      type,
      chunks: [],
      start: this.env.now(),
      levelTimer: null,
      clockTimer: null,
      testTimer: null,
      context: null,
      recognizer: null,
      onEnded: null,
      stopping: false,
    };
    this.session = session;
    recorder.ondataavailable = (event) => {
      if (event.data && event.data.size > 0) session.chunks.push(event.data);
    };
    return session;
  }

  /** Two seconds from the microphone, played back. */
  async testMic(): Promise<void> {
    if (this.opening || this.state.mode !== 'idle') return;
    this.opening = true;
    try {
      this.clearPlayback();
      const opened = await this.openChecked();
      if (!opened) return;
      const { stream, track } = opened;
      const session = this.startSession('testing', stream, track, '');
      if (!session) return;
      const recorder = session.recorder!;
      recorder.onstop = () => {
        recorder.onstop = null;
        if (this.session !== session) return;
        this.session = null;
        this.release(session);
        const audio = new Blob(session.chunks, { type: recorder.mimeType || 'audio/webm' });
        this.set({ mode: 'idle', playback: this.env.createObjectURL(audio) });
      };
      try {
        recorder.start();
      } catch (failure) {
        this.session = null;
        this.release(session);
        const message = (failure as { message?: unknown })?.message;
        this.set({ error: `Could not start the recorder: ${typeof message === 'string' && message ? message : 'unknown'}` });
        return;
      }
      this.set({ mode: 'testing', elapsed: 0 });
      this.watchLevel(session, null);
      session.testTimer = this.env.setTimeout(() => {
        session.testTimer = null;
        if (this.session !== session) return;
        session.stopping = true;
        try {
          recorder.stop();
        } catch {
          recorder.onstop?.();
        }
      }, MIC_TEST_MS);
    } finally {
      this.opening = false;
    }
  }
}

function stopTracks(stream: StreamLike): void {
  for (const track of stream.getTracks()) {
    try {
      track.stop();
    } catch {
      // Already stopped.
    }
  }
}

/** The recorder's environment in a real browser window. */
export function browserEnv(): RecorderEnv {
  const w = window as unknown as {
    MediaRecorder?: { new (stream: MediaStream, options?: MediaRecorderOptions): MediaRecorder; isTypeSupported?(t: string): boolean };
    AudioContext?: new () => AudioContext;
    webkitAudioContext?: new () => AudioContext;
    SpeechRecognition?: new () => RecognizerLike;
    webkitSpeechRecognition?: new () => RecognizerLike;
  };
  const Recorder = w.MediaRecorder;
  const Context = w.AudioContext ?? w.webkitAudioContext;
  const Recognition = w.SpeechRecognition ?? w.webkitSpeechRecognition;
  return {
    now: () => Date.now(),
    setInterval: (run, ms) => window.setInterval(run, ms),
    clearInterval: (handle) => window.clearInterval(handle as number),
    setTimeout: (run, ms) => window.setTimeout(run, ms),
    clearTimeout: (handle) => window.clearTimeout(handle as number),
    mediaDevices: navigator.mediaDevices as unknown as MediaDevicesLike | undefined,
    mediaRecorder: Recorder && {
      create: (stream, mimeType) =>
        new Recorder(stream as unknown as MediaStream, mimeType ? { mimeType } : undefined) as unknown as MediaRecorderLike,
      isTypeSupported: typeof Recorder.isTypeSupported === 'function' ? (t) => Recorder.isTypeSupported!(t) : undefined,
    },
    createAudioContext: Context && (() => new Context() as unknown as AudioContextLike),
    createRecognizer: Recognition && (() => new Recognition()),
    createObjectURL: (blob) => URL.createObjectURL(blob),
    revokeObjectURL: (url) => URL.revokeObjectURL(url),
  };
}
