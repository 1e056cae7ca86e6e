// The page side of the game's platform: canvas, pointer, resize, visibility, Web Audio, saved
// settings and the host activity's answers. Runs inside the module before the game starts.
/* global Module, FS, IDBFS, HEAPU8, addRunDependency, removeRunDependency, UTF8ToString */

(function () {
  'use strict';
  const canvas = Module.canvas || document.getElementById('game');
  Module.canvas = canvas;
  const maxSide = 8192;

  // Flags from the address: "?seed=5&start=play" runs as "--seed 5 --start play".
  const args = [];
  new URLSearchParams(window.location.search).forEach((value, key) => {
    args.push('--' + key);
    if (value !== '') args.push(value);
  });
  Module.arguments = args;

  const page = {
    steps: 0,
    presents: 0,
    stepMs: 0,
    firstFrameMs: null,
    saves: 0,
    saving: false,
    savePending: false,
    // `presented` is 1 when the step changed the canvas.
    stepped(presented, ms) {
      this.steps += 1;
      this.stepMs += ms;
      if (presented) {
        this.presents += 1;
        if (this.firstFrameMs === null) {
          this.firstFrameMs = performance.now();
          const loading = document.getElementById('loading');
          if (loading) loading.remove();
        }
      }
    },
    // The settings folder is written to the browser's storage after each flush, one write at a
    // time; a flush during a write is written after it.
    settingsWritten() {
      if (this.saving) {
        this.savePending = true;
        return;
      }
      this.saving = true;
      FS.syncfs(false, (error) => {
        if (error) console.warn('quobiland: the settings could not be stored:', error);
        else this.saves += 1;
        this.saving = false;
        if (this.savePending) {
          this.savePending = false;
          this.settingsWritten();
        }
      });
    },
  };
  Module.quobiPage = page;

  // Pixels of the canvas: its size on the page times the device pixel ratio.
  const canvasApi = {
    context: null,
    image: null,
    pixelWidth() {
      return Math.max(1, Math.min(maxSide, Math.round(canvas.clientWidth * window.devicePixelRatio)));
    },
    pixelHeight() {
      return Math.max(1, Math.min(maxSide, Math.round(canvas.clientHeight * window.devicePixelRatio)));
    },
    present(pixels, width, height, x, y, w, h) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        this.context = null;
      }
      if (!this.context) this.context = canvas.getContext('2d', { alpha: false });
      // A view on the wasm memory: the framebuffer moves when it or the memory grows.
      const image = this.image;
      if (!image || image.data.buffer !== HEAPU8.buffer || image.data.byteOffset !== pixels ||
          image.width !== width || image.height !== height) {
        this.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4),
                                   width, height);
      }
      this.context.putImageData(this.image, 0, 0, x, y, w, h);
    },
  };
  Module.quobiCanvas = canvasApi;

  const audio = {
    context: null,
    buffers: new Map(),
    music: null,
    musicPath: '',
    musicToken: 0,
    wanted: false,
    ensure() {
      if (this.context) return this.context;
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return null;
      this.context = new Context();
      if (document.visibilityState === 'hidden') this.context.suspend();
      return this.context;
    },
    load(path) {
      let buffer = this.buffers.get(path);
      if (buffer) return buffer;
      const context = this.ensure();
      if (!context) return Promise.reject(new Error('no Web Audio'));
      let bytes;
      try {
        bytes = FS.readFile(path);
      } catch (e) {
        return Promise.reject(new Error('cannot read ' + path));
      }
      buffer = context.decodeAudioData(bytes.slice().buffer);
      buffer.catch(() => console.warn('quobiland: cannot decode ' + path));
      this.buffers.set(path, buffer);
      return buffer;
    },
    // `loop` and `release` come as 0 or 1.
    playMusic(path, loop) {
      this.stopMusic(false);
      const token = ++this.musicToken;
      this.musicPath = path;
      this.wanted = true;
      this.load(path).then((buffer) => {
        if (token !== this.musicToken) return;
        const source = this.context.createBufferSource();
        source.buffer = buffer;
        source.loop = loop !== 0;
        source.connect(this.context.destination);
        source.onended = () => {
          if (this.music && this.music.source === source) {
            this.music = null;
            this.wanted = false;
          }
        };
        source.start();
        this.music = { path, source };
      }, () => {});
    },
    stopMusic(release) {
      this.musicToken += 1;
      this.wanted = false;
      if (this.music) {
        this.music.source.onended = null;
        this.music.source.stop();
        this.music = null;
      }
      if (release && this.musicPath) this.buffers.delete(this.musicPath);
    },
    playEffect(path, rate, pan, gain) {
      this.load(path).then((buffer) => {
        const context = this.context;
        const source = context.createBufferSource();
        source.buffer = buffer;
        source.playbackRate.value = rate;
        const volume = context.createGain();
        volume.gain.value = gain;
        let node = source.connect(volume);
        if (context.createStereoPanner) {
          const panner = context.createStereoPanner();
          panner.pan.value = pan;
          node = node.connect(panner);
        }
        node.connect(context.destination);
        source.start();
      }, () => {});
    },
    // Whether the music is heard now: playing, in a running context.
    audible() {
      return this.music !== null && this.context !== null && this.context.state === 'running';
    },
    suspend() {
      if (this.context) this.context.suspend();
    },
    resume() {
      if (this.context && document.visibilityState !== 'hidden') this.context.resume();
    },
  };
  Module.quobiAudio = audio;

  // What the phone's host activity answers. Purchases succeed after a short delay, as a store's
  // billing does; what only a phone has (store pages, sharing, leaderboards, ads) shows a notice.
  const phoneOnly = {
    goFaceBook: 'Sharing the score on Facebook',
    goGAdd: 'Sharing the score on Google+',
    rank: 'The leaderboard',
    googleSignedIn: 'Signing in with Google',
    goOrvo: 'The store page of Orvo',
    goOrvoSd: 'The store page of Orvo',
    goTiklo: 'The store page of Tiklo',
    goGood: 'Rating the game',
  };
  const purchases = { goBuyHammer: 1, goBuyBooms: 2, goBuyLightning: 3 };
  const signatures = {
    showInterstitial: '()V', goBuyHammer: '()V', goBuyBooms: '()V', goBuyLightning: '()V',
    updateScore: '(I)V', goFaceBook: '(I)V', goGAdd: '(I)V', rank: '()V', googleSignedIn: '()V',
    goOrvo: '()V', goOrvoSd: '()V', goTiklo: '()V', goGood: '()V', isDianxinPhone: '()I',
  };
  let noticeTimer = null;
  const host = {
    purchaseDelayMs: 1000,
    calls: [],
    notices: [],
    has(name, signature) {
      return signatures[name] === signature;
    },
    call(name, signature, values) {
      this.calls.push(name + '(' + values.join(', ') + ')');
      if (name in purchases) {
        const prop = purchases[name];
        if (this.purchaseDelayMs >= 0) {
          setTimeout(() => Module._quobi_web_purchase(prop), this.purchaseDelayMs);
        }
      } else if (name in phoneOnly) {
        this.notice(phoneOnly[name] + ' is on the phone only.');
      }
      // isDianxinPhone: not a China Telecom phone, as the desktop host answers by default.
      return 0;
    },
    notice(text) {
      this.notices.push(text);
      const element = document.getElementById('notice');
      if (!element) return;
      element.textContent = text;
      element.hidden = false;
      clearTimeout(noticeTimer);
      noticeTimer = setTimeout(() => { element.hidden = true; }, 2500);
    },
  };
  Module.quobiHost = host;

  // One touch at a time, as on the phone: the first pointer down owns it until it ends.
  let pointer = null;
  const toCanvas = (event) => {
    const box = canvas.getBoundingClientRect();
    return [(event.clientX - box.left) * (canvas.width / box.width),
            (event.clientY - box.top) * (canvas.height / box.height)];
  };
  const touch = (kind) => (event) => {
    if (kind === 0) {
      if (pointer !== null) return;
      pointer = event.pointerId;
      canvas.setPointerCapture(event.pointerId);
      audio.resume();
    } else if (event.pointerId !== pointer) {
      return;
    }
    if (kind >= 2) pointer = null;
    event.preventDefault();
    const point = toCanvas(event);
    Module._quobi_web_touch(kind, point[0], point[1]);
  };

  let shownWidth = 0;
  let shownHeight = 0;
  const resize = () => {
    const width = canvasApi.pixelWidth();
    const height = canvasApi.pixelHeight();
    if (width === shownWidth && height === shownHeight) return;
    shownWidth = width;
    shownHeight = height;
    Module._quobi_web_resize(width, height);
  };
  // The ratio changes when the page moves to another screen or is zoomed.
  const watchRatio = () => {
    const query = window.matchMedia('(resolution: ' + window.devicePixelRatio + 'dppx)');
    query.addEventListener('change', () => { resize(); watchRatio(); }, { once: true });
  };

  const visibility = () => {
    const hidden = document.visibilityState === 'hidden';
    if (hidden) {
      audio.suspend();
      Module._quobi_web_flush();
    } else {
      audio.resume();
    }
    Module._quobi_web_visibility(hidden ? 1 : 0);
  };

  Module.preRun = [].concat(Module.preRun || [], () => {
    FS.mkdir('/data');
    FS.mount(IDBFS, {}, '/data');
    addRunDependency('quobi-data');
    FS.syncfs(true, (error) => {
      if (error) console.warn('quobiland: no saved settings could be read:', error);
      removeRunDependency('quobi-data');
    });
  });
  Module.postRun = [].concat(Module.postRun || [], () => {
    shownWidth = canvasApi.pixelWidth();
    shownHeight = canvasApi.pixelHeight();
    canvas.addEventListener('pointerdown', touch(0));
    canvas.addEventListener('pointermove', touch(1));
    canvas.addEventListener('pointerup', touch(2));
    canvas.addEventListener('pointercancel', touch(3));
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    window.addEventListener('resize', resize);
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(resize).observe(canvas);
    watchRatio();
    document.addEventListener('visibilitychange', visibility);
    window.addEventListener('pagehide', () => Module._quobi_web_flush());
    if (document.visibilityState === 'hidden') visibility();
    Module.quobiReady = true;
  });

  // The runner's dump of the game, for tests and bug reports.
  Module.quobiDump = () => JSON.parse(UTF8ToString(Module._quobi_web_dump()));
  Module.quobiToCanvas = (x, y) => [Module._quobi_web_to_canvas(x, y, 0),
                                    Module._quobi_web_to_canvas(x, y, 1)];
  Module.quobiCellToCanvas = (row, col) => [Module._quobi_web_cell_to_canvas(row, col, 0),
                                            Module._quobi_web_cell_to_canvas(row, col, 1)];
}());
