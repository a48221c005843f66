// The recorder's logic driven by a fake clock and fake media objects: what a browser with a
// real microphone cannot be made to do on demand (ten minutes of audio, a microphone that
// vanishes, one that refuses, a silent one).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  CHUNK_MS,
  RecorderController,
  TEXTS,
  levelOf,
  openErrorMessage,
  phoneNotice,
  rmsOf,
  silenceMessage,
  type DeviceInfoLike,
  type RecorderEnv,
  type RecognizerLike,
} from '../src/capture/recorder';

const flush = () => new Promise<void>((resolve) => setImmediate(resolve));

class FakeClock {
  time = 1_000_000;
  private next = 1;
  timers = new Map<number, { run: () => void; at: number; every: number | null }>();
  now = () => this.time;
  setInterval = (run: () => void, ms: number) => this.add(run, ms, ms);
  setTimeout = (run: () => void, ms: number) => this.add(run, ms, null);
  clearInterval = (h: unknown) => void this.timers.delete(h as number);
  clearTimeout = (h: unknown) => void this.timers.delete(h as number);
  private add(run: () => void, ms: number, every: number | null) {
    const id = this.next++;
    this.timers.set(id, { run, at: this.time + ms, every });
    return id;
  }
  /** Moves time on, running every timer due on the way in order. */
  advance(ms: number) {
    const end = this.time + ms;
    for (;;) {
      let due: [number, { run: () => void; at: number; every: number | null }] | null = null;
      for (const entry of this.timers) if (entry[1].at <= end && (!due || entry[1].at < due[1].at)) due = entry;
      if (!due) break;
      const [id, timer] = due;
      this.time = timer.at;
      if (timer.every === null) this.timers.delete(id);
      else timer.at += timer.every;
      timer.run();
    }
    this.time = end;
  }
}

class FakeTrack {
  readyState = 'live';
  stopped = false;
  private listeners = new Set<() => void>();
  constructor(public label = 'USB Microphone', public muted = false) {}
  stop() {
    this.stopped = true;
    this.readyState = 'ended';
  }
  addEventListener(_: 'ended', l: () => void) {
    this.listeners.add(l);
  }
  removeEventListener(_: 'ended', l: () => void) {
    this.listeners.delete(l);
  }
  /** The device is unplugged. */
  unplug() {
    this.readyState = 'ended';
    for (const l of [...this.listeners]) l();
  }
}

class FakeStream {
  constructor(public tracks: FakeTrack[]) {}
  getAudioTracks() {
    return this.tracks;
  }
  getTracks() {
    return this.tracks;
  }
}

class FakeMediaRecorder {
  state = 'inactive';
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  timeslice: number | undefined;
  constructor(public mimeType: string) {}
  start(timeslice?: number) {
    this.timeslice = timeslice;
    this.state = 'recording';
  }
  /** One chunk of encoded audio arrives. */
  chunk(bytes = 100) {
    this.ondataavailable?.({ data: new Blob([new Uint8Array(bytes)]) });
  }
  stop() {
    if (this.state === 'inactive') throw new Error('not recording');
    this.state = 'inactive';
    // Like a browser: the last chunk, then the stop event, after the current task.
    setImmediate(() => {
      this.chunk(10);
      this.onstop?.();
    });
  }
}

class FakeAudioContext {
  state = 'running';
  closed = false;
  samples = new Uint8Array(512).fill(128);
  async resume() {
    this.state = 'running';
  }
  async close() {
    this.closed = true;
    this.state = 'closed';
  }
  createAnalyser() {
    return {
      fftSize: 0,
      getByteTimeDomainData: (into: Uint8Array) => into.set(this.samples),
    };
  }
  createMediaStreamSource() {
    return { connect() {} };
  }
  /** Samples alternating ±amplitude around the mid value: rms = amplitude. */
  sound(amplitude: number) {
    this.samples = Uint8Array.from({ length: 512 }, (_, i) => 128 + (i % 2 ? amplitude : -amplitude));
  }
}

interface Rig {
  clock: FakeClock;
  env: RecorderEnv;
  controller: RecorderController;
  tracks: FakeTrack[];
  recorders: FakeMediaRecorder[];
  contexts: FakeAudioContext[];
  audio: { audio: Blob; seconds: number }[];
  devices: DeviceInfoLike[];
  asked: unknown[];
  changes: number;
  deviceChange(): Promise<void>;
  nextTrack: () => FakeTrack[];
  getUserMedia: (c: { audio: Record<string, unknown> }) => Promise<FakeStream>;
  supported: string[] | null;
}

function rig(options: { liveText?: boolean; recognizer?: RecognizerLike; onLiveText?: (t: string) => void } = {}): Rig {
  const clock = new FakeClock();
  const listeners = new Set<() => void>();
  const r = {
    clock,
    tracks: [] as FakeTrack[],
    recorders: [] as FakeMediaRecorder[],
    contexts: [] as FakeAudioContext[],
    audio: [] as { audio: Blob; seconds: number }[],
    devices: [{ kind: 'audioinput', deviceId: 'default', label: '' }] as DeviceInfoLike[],
    asked: [] as unknown[],
    changes: 0,
    supported: ['audio/webm;codecs=opus', 'audio/webm'] as string[] | null,
    nextTrack: () => [new FakeTrack()],
  } as Rig;
  r.getUserMedia = async (constraints) => {
    r.asked.push(constraints.audio);
    const tracks = r.nextTrack();
    r.tracks.push(...tracks);
    return new FakeStream(tracks);
  };
  r.env = {
    now: clock.now,
    setInterval: clock.setInterval,
    clearInterval: clock.clearInterval,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    mediaDevices: {
      getUserMedia: (c) => r.getUserMedia(c),
      enumerateDevices: async () => r.devices,
      addEventListener: (_, l) => listeners.add(l),
      removeEventListener: (_, l) => listeners.delete(l),
    },
    mediaRecorder: {
      create: (_, mimeType) => {
        const recorder = new FakeMediaRecorder(mimeType ?? 'audio/webm;codecs=opus');
        r.recorders.push(recorder);
        return recorder;
      },
      get isTypeSupported() {
        return r.supported ? (t: string) => r.supported!.includes(t) : undefined;
      },
    },
    createAudioContext: () => {
      const context = new FakeAudioContext();
      r.contexts.push(context);
      return context;
    },
    createRecognizer: options.recognizer ? () => options.recognizer! : undefined,
    createObjectURL: () => 'blob:test-playback',
    revokeObjectURL: () => {},
  };
  r.deviceChange = async () => {
    for (const l of listeners) l();
    await flush();
  };
  r.controller = new RecorderController(
    r.env,
    {
      onAudio: (audio, seconds) => r.audio.push({ audio, seconds }),
      liveTextAllowed: options.liveText ?? false,
      onLiveText: options.onLiveText,
    },
    () => r.changes++,
  );
  r.controller.attach();
  return r;
}

/** Everything the recording held is let go: no timers, no live tracks, no open context. */
function assertReleased(r: Rig) {
  assert.equal(r.clock.timers.size, 0, 'timers left running');
  assert.ok(r.tracks.every((t) => t.stopped), 'a track was left open');
  assert.ok(r.contexts.every((c) => c.closed), 'an audio context was left open');
  assert.equal(r.controller.state.level, 0);
  assert.equal(r.controller.state.mode, 'idle');
}

async function recording(r: Rig) {
  await r.controller.record();
  assert.equal(r.controller.state.mode, 'recording');
  r.contexts.at(-1)!.sound(20);
  return r.recorders.at(-1)!;
}

describe('level', () => {
  test('rms of 8-bit samples around 128 and the meter level', () => {
    const cases: [number[], number, number][] = [
      [[128, 128, 128, 128], 0, 0],
      [[126, 130, 126, 130], 2, 9],
      [[118, 138], 10, 47],
      [[0, 255, 0, 255], Math.sqrt((128 * 128 + 127 * 127) / 2), 100],
    ];
    for (const [samples, rms, level] of cases) {
      assert.ok(Math.abs(rmsOf(samples) - rms) < 1e-9, `rms of ${samples}`);
      assert.equal(levelOf(rmsOf(samples)), level, `level of ${samples}`);
    }
  });
});

describe('open failures by name', () => {
  test('the error-name table', () => {
    const named = (name: string, message = 'why') => Object.assign(new Error(message), { name });
    const cases: [unknown, string][] = [
      [named('NotAllowedError'), TEXTS.permission],
      [named('SecurityError'), TEXTS.permission],
      [named('NotFoundError'), TEXTS.notFound],
      [named('DevicesNotFoundError'), TEXTS.notFound],
      [named('NotReadableError'), TEXTS.inUse],
      [named('TrackStartError'), TEXTS.inUse],
      [named('OverconstrainedError', 'constraint'), 'Could not open the microphone: constraint'],
      [named('AbortError', ''), 'Could not open the microphone: unknown error'],
      [{ message: 'plain' }, 'plain'],
    ];
    for (const [failure, message] of cases) assert.equal(openErrorMessage(failure), message);
  });

  test('a refused microphone shows its message and nothing is left running', async () => {
    const r = rig();
    r.getUserMedia = async () => {
      throw Object.assign(new Error('denied'), { name: 'NotAllowedError' });
    };
    await r.controller.record();
    assert.equal(r.controller.state.error, TEXTS.permission);
    assert.equal(r.recorders.length, 0);
    assertReleased(r);
  });

  test('a window without microphone access says so', async () => {
    const r = rig();
    r.env.mediaDevices = undefined;
    await r.controller.record();
    assert.equal(r.controller.state.error, `Could not open the microphone: ${TEXTS.noAccess}`);
    assertReleased(r);
  });
});

describe('stream checks', () => {
  test('no track, not live and muted stop before recording', async () => {
    const cases: [() => FakeTrack[], string][] = [
      [() => [], TEXTS.noTrack],
      [
        () => {
          const t = new FakeTrack();
          t.readyState = 'ended';
          return [t];
        },
        TEXTS.notLive,
      ],
      [() => [new FakeTrack('Mic', true)], TEXTS.muted],
    ];
    for (const [tracks, message] of cases) {
      const r = rig();
      r.nextTrack = tracks;
      await r.controller.record();
      assert.equal(r.controller.state.error, message);
      assert.equal(r.recorders.length, 0, message);
      assertReleased(r);
    }
  });

  test('a recorder that cannot be created releases the microphone', async () => {
    const r = rig();
    r.env.mediaRecorder = {
      create: () => {
        throw new Error('boom');
      },
    };
    await r.controller.record();
    assert.equal(r.controller.state.error, 'Could not start the recorder: boom');
    assertReleased(r);
  });
});

describe('recording', () => {
  test('the clock, the last-minute window and the stop at 600 s handing over ~600 s', async () => {
    const r = rig();
    const recorder = await recording(r);
    assert.equal(recorder.timeslice, CHUNK_MS);
    assert.equal(recorder.mimeType, 'audio/webm;codecs=opus', 'first supported preferred type');
    assert.deepEqual(r.asked[0], { echoCancellation: true, noiseSuppression: true });
    for (let s = 0; s < 539; s++) {
      r.clock.advance(1000);
      recorder.chunk();
    }
    assert.equal(r.controller.state.elapsed, 539);
    r.clock.advance(1000);
    assert.equal(r.controller.state.elapsed, 540);
    assert.equal(r.controller.state.mode, 'recording');
    r.clock.advance(59_000);
    assert.equal(r.controller.state.elapsed, 599);
    assert.equal(r.audio.length, 0);
    r.clock.advance(1000);
    assert.equal(r.clock.timers.size, 0, 'the clock stops with the stop');
    await flush();
    assert.equal(r.audio.length, 1);
    assert.ok(Math.abs(r.audio[0].seconds - 600) < 0.3, `seconds ${r.audio[0].seconds}`);
    assert.equal(r.audio[0].audio.type, 'audio/webm;codecs=opus');
    assert.equal(r.audio[0].audio.size, 539 * 100 + 10);
    assertReleased(r);
  });

  test('the audio type: first preferred the recorder supports, else its own', async () => {
    const cases: [string[] | null, string][] = [
      [['audio/mp4', 'audio/webm'], 'audio/mp4'],
      [['audio/ogg;codecs=opus'], 'audio/ogg;codecs=opus'],
      [[], 'audio/webm;codecs=opus'],
      [null, 'audio/webm;codecs=opus'],
    ];
    for (const [supported, type] of cases) {
      const r = rig();
      r.supported = supported;
      const recorder = await recording(r);
      assert.equal(recorder.mimeType, type);
      r.controller.stop();
      await flush();
      assert.equal(r.audio[0].audio.type, type);
    }
  });

  test('a short recording stopped at once is still handed over', async () => {
    const r = rig();
    await recording(r);
    r.clock.advance(400);
    r.controller.stop();
    r.controller.stop();
    await flush();
    assert.equal(r.audio.length, 1);
    assert.ok(Math.abs(r.audio[0].seconds - 0.4) < 1e-9);
    assertReleased(r);
  });

  test('pure digital silence aborts after 3 s naming the input', async () => {
    const r = rig();
    await r.controller.record();
    r.clock.advance(2900);
    assert.equal(r.controller.state.mode, 'recording');
    r.clock.advance(200);
    assert.equal(r.controller.state.error, silenceMessage('USB Microphone'));
    assert.match(r.controller.state.error!, /from USB Microphone\./);
    await flush();
    assert.equal(r.audio.length, 0, 'an aborted recording is not handed over');
    assertReleased(r);
  });

  test('an unnamed silent input is called the microphone', async () => {
    const r = rig();
    r.nextTrack = () => [new FakeTrack('')];
    await r.controller.record();
    assert.equal(r.controller.state.deviceLabel, TEXTS.systemDefault);
    r.clock.advance(3000);
    assert.equal(r.controller.state.error, silenceMessage(''));
    assert.match(r.controller.state.error!, /from the microphone\./);
  });

  test('a quiet room heard once records on', async () => {
    const r = rig();
    await r.controller.record();
    const context = r.contexts[0];
    r.clock.advance(1000);
    context.sound(2);
    r.clock.advance(100);
    context.sound(0);
    r.clock.advance(60_000);
    assert.equal(r.controller.state.mode, 'recording');
    assert.equal(r.controller.state.error, null);
  });

  test('time in a suspended audio context does not count as silence', async () => {
    const r = rig();
    await r.controller.record();
    const context = r.contexts[0];
    context.resume = async () => {};
    context.state = 'suspended';
    r.clock.advance(5000);
    assert.equal(r.controller.state.mode, 'recording');
    context.state = 'running';
    r.clock.advance(2900);
    assert.equal(r.controller.state.mode, 'recording');
    r.clock.advance(200);
    assert.equal(r.controller.state.mode, 'idle');
  });

  test('without an analyser the recording goes on unwatched', async () => {
    const r = rig();
    r.env.createAudioContext = () => {
      throw new Error('no audio');
    };
    await r.controller.record();
    r.clock.advance(10_000);
    assert.equal(r.controller.state.mode, 'recording');
    r.controller.stop();
    await flush();
    assert.equal(r.audio.length, 1);
    assertReleased(r);
  });

  test('an input unplugged mid-recording aborts with the disconnection message', async () => {
    const r = rig();
    const recorder = await recording(r);
    r.clock.advance(5000);
    recorder.chunk();
    r.tracks[0].unplug();
    assert.equal(r.controller.state.error, TEXTS.disconnected);
    await flush();
    assert.equal(r.audio.length, 0);
    assertReleased(r);
  });

  test('leaving the screen mid-recording hands the recording over', async () => {
    const r = rig();
    const recorder = await recording(r);
    r.clock.advance(12_000);
    recorder.chunk();
    const changes = r.changes;
    r.controller.detach();
    assert.equal(r.clock.timers.size, 0);
    await flush();
    assert.equal(r.audio.length, 1);
    assert.ok(Math.abs(r.audio[0].seconds - 12) < 1e-9);
    assert.equal(r.changes, changes, 'no screen updates after leaving');
    assert.ok(r.tracks.every((t) => t.stopped));
    assert.ok(r.contexts.every((c) => c.closed));
  });

  test('leaving while the microphone opens releases it when it arrives', async () => {
    const r = rig();
    const pending = r.controller.record();
    r.controller.detach();
    await pending;
    assert.equal(r.recorders.length, 0);
    assert.ok(r.tracks.every((t) => t.stopped));
  });

  test('a second press while the microphone opens does not open it twice', async () => {
    const r = rig();
    await Promise.all([r.controller.record(), r.controller.record(), r.controller.testMic()]);
    assert.equal(r.asked.length, 1);
  });

  test('an iPhone input shows the phone notice and records normally', async () => {
    const r = rig();
    r.nextTrack = () => [new FakeTrack("Dana's IPHONE Microphone")];
    await recording(r);
    assert.equal(r.controller.state.notice, phoneNotice("Dana's IPHONE Microphone"));
    r.clock.advance(5000);
    r.controller.stop();
    await flush();
    assert.equal(r.audio.length, 1);
  });

  test('live text only when allowed, final texts gathered before interim', async () => {
    const make = () => {
      const recognizer: RecognizerLike & { started: boolean; stopped: boolean } = {
        continuous: false,
        interimResults: false,
        lang: '',
        onresult: null,
        onerror: null,
        started: false,
        stopped: false,
        start() {
          this.started = true;
        },
        stop() {
          this.stopped = true;
        },
      };
      return recognizer;
    };
    const refused = make();
    await rig({ liveText: false, recognizer: refused, onLiveText: () => {} }).controller.record();
    assert.equal(refused.started, false);

    const texts: string[] = [];
    const recognizer = make();
    const r = rig({ liveText: true, recognizer, onLiveText: (t) => texts.push(t) });
    await recording(r);
    assert.deepEqual([recognizer.started, recognizer.continuous, recognizer.interimResults, recognizer.lang], [true, true, true, 'en-US']);
    const result = (transcript: string, isFinal: boolean) => Object.assign({ 0: { transcript } }, { isFinal });
    recognizer.onresult!({ resultIndex: 0, results: { length: 1, 0: result('pain six', false) } });
    recognizer.onresult!({ resultIndex: 0, results: { length: 2, 0: result('pain six out of ten', true), 1: result('today', false) } });
    assert.deepEqual(texts, ['pain six', 'pain six out of ten today']);
    r.controller.stop();
    await flush();
    assert.equal(recognizer.stopped, true);
  });
});

describe('devices', () => {
  test('a chosen microphone that disappears goes back to the default with the gone notice', async () => {
    const r = rig();
    r.devices = [
      { kind: 'audioinput', deviceId: 'default', label: 'Default' },
      { kind: 'audioinput', deviceId: 'usb', label: 'USB Microphone' },
      { kind: 'videoinput', deviceId: 'cam', label: 'Camera' },
    ];
    await r.deviceChange();
    assert.deepEqual(r.controller.state.devices.map((d) => d.id), ['default', 'usb']);
    r.controller.choose('usb');
    r.devices = [];
    await r.deviceChange();
    assert.equal(r.controller.state.chosenDevice, 'usb', 'an empty list keeps the choice');
    r.devices = [{ kind: 'audioinput', deviceId: 'default', label: 'Default' }];
    await r.deviceChange();
    assert.equal(r.controller.state.chosenDevice, '');
    assert.equal(r.controller.state.notice, TEXTS.gone);
  });

  test('a failing device list is empty', async () => {
    const r = rig();
    r.env.mediaDevices!.enumerateDevices = async () => {
      throw new Error('no');
    };
    await r.controller.refreshDevices();
    assert.deepEqual(r.controller.state.devices, []);
  });

  test('a chosen microphone that does not answer falls back to the default and records', async () => {
    const r = rig();
    r.controller.choose('usb');
    const open = r.getUserMedia;
    r.getUserMedia = async (c) => {
      if (c.audio.deviceId) {
        r.asked.push(c.audio);
        throw Object.assign(new Error('gone'), { name: 'OverconstrainedError' });
      }
      return open(c);
    };
    await recording(r);
    assert.deepEqual(r.asked, [
      { echoCancellation: true, noiseSuppression: true, deviceId: { exact: 'usb' } },
      { echoCancellation: true, noiseSuppression: true },
    ]);
    assert.equal(r.controller.state.chosenDevice, '');
    assert.equal(r.controller.state.notice, TEXTS.didNotAnswer);
    assert.equal(r.controller.state.error, null);
  });

  test('the choice is fixed while recording', async () => {
    const r = rig();
    await recording(r);
    r.controller.choose('usb');
    assert.equal(r.controller.state.chosenDevice, '');
  });
});

describe('mic test', () => {
  test('two seconds, then the playback and everything released', async () => {
    const r = rig();
    await r.controller.testMic();
    assert.equal(r.controller.state.mode, 'testing');
    assert.equal(r.recorders[0].timeslice, undefined);
    r.contexts[0].samples.fill(128);
    r.clock.advance(5000);
    assert.equal(r.controller.state.error, null, 'silence does not abort a test');
    await flush();
    assert.equal(r.controller.state.playback, 'blob:test-playback');
    assert.equal(r.audio.length, 0, 'a test is not a dictation');
    assertReleased(r);
  });

  test('leaving mid-test drops it', async () => {
    const r = rig();
    await r.controller.testMic();
    r.controller.detach();
    await flush();
    assert.equal(r.controller.state.playback, null);
    assertReleased(r);
  });
});
