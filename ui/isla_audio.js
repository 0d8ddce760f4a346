// Sounds of the Island, made in the page with Web Audio (no files): the timer and success chimes
// and the ambient sounds (calm music, rain, sea, white and brown noise).
(function (root) {
  'use strict';

  let ctx = null;
  function audio() {
    if (!ctx) {
      const AC = root.AudioContext || root.webkitAudioContext;
      if (!AC) return null;
      ctx = new AC();
    }
    clearTimeout(restTimer);
    restTimer = null;
    if (ctx.state === 'suspended') ctx.resume().catch(() => {});
    return ctx;
  }

  // A running context keeps the audio output busy even in silence, so it is suspended once the
  // last sound has ended (`seconds` from now: the longest sound just scheduled) and no ambient
  // sound plays; the next sound resumes it.
  let restTimer = null;
  let quietAt = 0;
  function restAfter(seconds) {
    quietAt = Math.max(quietAt, Date.now() + seconds * 1000);
    clearTimeout(restTimer);
    restTimer = setTimeout(() => {
      restTimer = null;
      if (current || !ctx || ctx.state !== 'running' || typeof ctx.suspend !== 'function') return;
      Promise.resolve()
        .then(() => ctx.suspend())
        .catch(() => {});
    }, Math.max(0, quietAt - Date.now()) + 250);
  }

  function tone(ac, dest, freq, at, peak, attack, end, type) {
    const o = ac.createOscillator();
    const g = ac.createGain();
    o.type = type || 'sine';
    o.frequency.value = freq;
    g.gain.setValueAtTime(0, at);
    g.gain.linearRampToValueAtTime(peak, at + attack);
    g.gain.exponentialRampToValueAtTime(0.0001, at + end);
    o.connect(g).connect(dest);
    o.start(at);
    o.stop(at + end + 0.05);
  }

  // Three rising tones 0.16 s apart.
  function timerChime() {
    const ac = audio();
    if (!ac) return;
    const t = ac.currentTime + 0.02;
    [880, 1318.5, 1760].forEach((f, i) => tone(ac, ac.destination, f, t + i * 0.16, 0.18, 0.02, 0.9));
    if (!current) restAfter(t + 2 * 0.16 + 0.95 - ac.currentTime);
  }

  function successChime() {
    const ac = audio();
    if (!ac) return;
    const t = ac.currentTime + 0.02;
    [1046.5, 1568].forEach((f, i) => tone(ac, ac.destination, f, t + i * 0.1, 0.1, 0.02, 0.5));
    if (!current) restAfter(t + 0.1 + 0.55 - ac.currentTime);
  }

  // A 6 s stereo noise buffer whose last 50 ms fade into its start, so that it loops seamlessly.
  function noiseBuffer(ac, kind) {
    const len = Math.floor(ac.sampleRate * 6);
    const fade = Math.floor(ac.sampleRate * 0.05);
    const buf = ac.createBuffer(2, len, ac.sampleRate);
    for (let ch = 0; ch < 2; ch++) {
      const d = buf.getChannelData(ch);
      let last = 0;
      let b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
      for (let i = 0; i < len; i++) {
        const w = Math.random() * 2 - 1;
        if (kind === 'white') {
          d[i] = w * 0.5;
        } else if (kind === 'brown') {
          last = (last + 0.02 * w) / 1.02;
          d[i] = last * 3.5;
        } else {
          b0 = 0.99886 * b0 + w * 0.0555179;
          b1 = 0.99332 * b1 + w * 0.0750759;
          b2 = 0.969 * b2 + w * 0.153852;
          b3 = 0.8665 * b3 + w * 0.3104856;
          b4 = 0.55 * b4 + w * 0.5329522;
          b5 = -0.7616 * b5 - w * 0.016898;
          d[i] = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362) * 0.11;
          b6 = w * 0.115926;
        }
      }
      for (let i = 0; i < fade; i++) {
        const k = i / fade;
        const j = len - fade + i;
        d[i] = d[i] * k + d[j] * (1 - k);
      }
    }
    return buf;
  }

  function filter(ac, type, freq) {
    const f = ac.createBiquadFilter();
    f.type = type;
    f.frequency.value = freq;
    return f;
  }

  let current = null; // {kind, master, stop()}

  function startNoise(ac, kind, master) {
    const src = ac.createBufferSource();
    const base = kind === 'rain' ? 'pink' : kind === 'sea' ? 'brown' : kind;
    src.buffer = noiseBuffer(ac, base);
    src.loop = true;
    const level = ac.createGain();
    const nodes = [src];
    let chain = src;
    const link = (n) => {
      chain.connect(n);
      chain = n;
      nodes.push(n);
    };
    if (kind === 'white') {
      link(filter(ac, 'lowpass', 9000));
      level.gain.value = 0.16;
    } else if (kind === 'brown') {
      link(filter(ac, 'lowpass', 900));
      level.gain.value = 0.5;
    } else if (kind === 'rain') {
      link(filter(ac, 'highpass', 500));
      link(filter(ac, 'lowpass', 7000));
      level.gain.value = 0.42;
    } else {
      link(filter(ac, 'lowpass', 1100));
      const swell = ac.createGain();
      swell.gain.value = 0.55;
      const lfo = ac.createOscillator();
      const depth = ac.createGain();
      lfo.frequency.value = 0.1;
      depth.gain.value = 0.42;
      lfo.connect(depth).connect(swell.gain);
      lfo.start();
      nodes.push(lfo);
      link(swell);
      level.gain.value = 0.6;
    }
    chain.connect(level).connect(master);
    src.start();
    return () => nodes.forEach((n) => n.stop && n.stop());
  }

  const CHORDS = [[48, 55, 59, 64], [45, 52, 55, 60], [41, 48, 52, 57], [43, 50, 55, 59]];
  const BELLS = [72, 74, 76, 79, 81, 84];
  const hz = (m, cents) => 440 * Math.pow(2, (m - 69 + (cents || 0) / 100) / 12);

  function startCalm(ac, master) {
    const lp = filter(ac, 'lowpass', 1400);
    const delay = ac.createDelay(1);
    delay.delayTime.value = 0.42;
    const fb = ac.createGain();
    fb.gain.value = 0.38;
    const wet = ac.createGain();
    wet.gain.value = 0.3;
    lp.connect(master);
    lp.connect(delay);
    delay.connect(fb).connect(delay);
    delay.connect(wet).connect(master);
    const oscs = new Set();
    let next = ac.currentTime + 0.1;
    let index = 0;
    function note(m, at) {
      for (const cents of [-5, 5]) {
        const o = ac.createOscillator();
        const g = ac.createGain();
        o.type = m < 50 ? 'sine' : 'triangle';
        o.frequency.value = hz(m, cents);
        const peak = m < 50 ? 0.05 : 0.022;
        g.gain.setValueAtTime(0, at);
        g.gain.linearRampToValueAtTime(peak, at + 2.5);
        g.gain.setValueAtTime(peak, at + 6.5);
        g.gain.linearRampToValueAtTime(0, at + 9.5);
        o.connect(g).connect(lp);
        o.start(at);
        o.stop(at + 9.6);
        oscs.add(o);
        o.onended = () => oscs.delete(o);
      }
    }
    function bell(at) {
      const m = BELLS[Math.floor(Math.random() * BELLS.length)];
      const o = ac.createOscillator();
      const g = ac.createGain();
      o.frequency.value = hz(m);
      g.gain.setValueAtTime(0, at);
      g.gain.linearRampToValueAtTime(0.035, at + 0.01);
      g.gain.exponentialRampToValueAtTime(0.0001, at + 2.6);
      o.connect(g).connect(lp);
      o.start(at);
      o.stop(at + 2.7);
      oscs.add(o);
      o.onended = () => oscs.delete(o);
    }
    function schedule() {
      while (next < ac.currentTime + 1) {
        CHORDS[index % CHORDS.length].forEach((m) => note(m, next));
        const bells = 2 + Math.floor(Math.random() * 2);
        for (let i = 0; i < bells; i++) bell(next + 0.8 + Math.random() * 6.5);
        index++;
        next += 8;
      }
    }
    schedule();
    const iv = setInterval(schedule, 400);
    return () => {
      clearInterval(iv);
      oscs.forEach((o) => o.stop());
    };
  }

  function stop() {
    if (!current) return;
    const c = current;
    current = null;
    const t = c.ac.currentTime;
    c.master.gain.cancelScheduledValues(t);
    c.master.gain.setValueAtTime(c.master.gain.value, t);
    c.master.gain.linearRampToValueAtTime(0, t + 0.6);
    setTimeout(c.stop, 700);
    restAfter(0.7);
  }

  // Starts `kind`, or stops it when it is the one playing. Answers the kind now playing or null.
  function toggle(kind) {
    const was = current && current.kind;
    stop();
    if (was === kind) return null;
    const ac = audio();
    if (!ac) return null;
    const master = ac.createGain();
    master.connect(ac.destination);
    const t = ac.currentTime;
    master.gain.setValueAtTime(0, t);
    master.gain.linearRampToValueAtTime(kind === 'calm' ? 0.9 : 1, t + (kind === 'calm' ? 2 : 1.2));
    const end = kind === 'calm' ? startCalm(ac, master) : startNoise(ac, kind, master);
    current = { kind, ac, master, stop: end };
    return kind;
  }

  root.IslaAudio = { timerChime, successChime, toggle, stop };
})(typeof self !== 'undefined' ? self : this);
