// The page: the sounds in disk order with their waveforms, the checks as they
// change, the disk or tape made and offered for download (a tape with its
// sound), and an image read back. Every check, figure and refusal's words
// come from the core (cpcdigi.wasm): the page's own copy answers the quick
// checks at once, and a worker (worker.js) with another copy does the heavy
// work, so that the page stays responsive. This file only gathers the sounds
// and shows what the core says.
'use strict';

(() => {
    const kDefaultName = 'cpcdigi';
    // Each medium's image name ends so, and its loader starts so.
    const kMedia = {
        disk: {extension: '.dsk', run: 'RUN"LOADER"'},
        tape: {extension: '.cdt', run: 'RUN"'}
    };
    // Spans of a sound its waveform is drawn from: more than a canvas has
    // pixel columns on most screens.
    const kPeakBins = 2048;
    // Each sound's colour, in the list, its waveform and the gauges: far apart
    // in hue, each clear of the grey of the sounds as given.
    const kSoundColours =
        ['#0072b2', '#d55e00', '#009e73', '#cc79a7', '#e69f00', '#56b4e9', '#8c6d31', '#3f3f9f'];
    const kRestColour = '#9a9da3';  // the loader and the player, in the gauges
    // A file's own sample rate, read from its header, is used when it lies
    // within what the browser decodes at; else this (Opus's own rate, and a
    // common one for MP3 and Ogg).
    const kFallbackRate = 48000;
    const kMinContextRate = 3000;
    const kMaxContextRate = 768000;

    const $ = (id) => document.getElementById(id);
    const numberFormat = new Intl.NumberFormat('en');

    let core = null;    // the page's copy of the core, for the quick checks
    let worker = null;  // the other copy, for the heavy work
    let kinds = [];     // the core's sound kinds, 4-bit first
    let constants = null;
    let nextId = 1;
    // {id, name, decoded, length, colour, canvas, original: {peaks, seconds},
    //  originalUrl, cpc: {key, peaks, seconds, url, trim, warnings} | null
    //  (the CPC's rendering), trims: {'raw' | cutoff: {start, end}} (what
    //  trimming takes off it, as the worker found it), waiting: [resolve] (to
    //  hear it), limitSeconds}
    const sounds = [];
    let readNotes = [];      // sounds that could not be read, until the next files come
    let check = null;        // the core's checks of the sounds and settings of the moment
    let lastMade = null;     // what Make image gave for them: {refusal, hint} or {warnings}
    let shownMessages = [];  // the lines #messages shows
    let diskUrl = null;
    let tapeWavUrl = null;
    let openedUrls = [];
    let changes = 0;        // Update()s so far: an image made before the last is stale
    let nowPlaying = null;  // {sound, lane: 'original' | 'cpc'} while a list sound plays

    const Mode = () => ($('mode-2').checked ? 2 : 1);
    const KeepLevel = () => $('keep-level').checked;
    // Hi-fi's channels A and C free of each other (offered with hi-fi only).
    const Mono = () => !$('hifi-mono').disabled && $('hifi-mono').checked;
    // The AY levels renderings are heard with: "ayumi" or "mame".
    const AyTable = () => $('ay-table').value;
    const Trim = () => $('trim').checked;
    // The medium the page's choice names (each choice carries its medium's name).
    const Medium = () => document.querySelector('[data-medium]:checked').dataset.medium;
    const Baud = () => Number($('tape-speed').value);
    // The kind the page's choice names (each choice carries its kind's name):
    // the last one chosen and offered, as a choice that refines another (128 KB
    // for hi-fi) follows it; the first kind when none is chosen.
    function Kind() {
        const chosen = [...document.querySelectorAll('[data-kind]:checked:not(:disabled)')].pop();
        const name = chosen ? chosen.dataset.kind : kinds[0].name;
        return kinds.find((kind) => kind.name === name) || kinds[0];
    }
    // What the CPC's rendering of a sound depends on.
    const RenderKey = () =>
        `${Kind().name},${KeepLevel()},${Mono()},${AyTable()}${Trim() ? ',trimmed' : ''}`;

    function Seconds(length) { return (length / constants.soundRate).toFixed(2) + ' s'; }

    // What trimming takes off a sound for the kind of the moment, as far as
    // the worker has found it: a decoded sound's for another kind's band
    // while the kind's own is on its way; null while none is known.
    function TrimOf(sound) {
        return sound.trims.raw || sound.trims[Kind().decodeCutoffHertz] ||
            Object.values(sound.trims)[0] || null;
    }

    // The samples at 8 kHz a sound has for the checks: trimmed when the run trims.
    function MeasuredLength(sound) {
        const trim = Trim() && TrimOf(sound);
        return trim ? Math.max(0, sound.length - trim.start - trim.end) : sound.length;
    }

    function WavUrl(bytes) { return URL.createObjectURL(new Blob([bytes], {type: 'audio/wav'})); }

    // ---- Work in progress: #progress shows the latest task while any runs,
    // and the body carries data-busy while the worker has any job.

    const tasks = new Set();
    let jobsRunning = 0;

    function ShowTasks() {
        const task = [...tasks].pop();
        $('progress').hidden = !task;
        $('reading').textContent = task ? task.text : '';
        const bar = $('progress-bar');
        if (task && task.share !== null)
            bar.value = task.share;
        else
            bar.removeAttribute('value');  // indeterminate
    }

    function StartTask(text) {
        const task = {text, share: null};
        tasks.add(task);
        ShowTasks();
        return task;
    }

    function EndTask(task) {
        tasks.delete(task);
        ShowTasks();
    }

    // ---- The worker.

    const waiting = new Map();  // job id -> {resolve, reject, onProgress}
    let nextJob = 1;

    // The worker, from the page's own scripts marked data-worker: their text
    // where they are inline (the single-file page), else their addresses.
    function StartWorker() {
        const parts = [...document.querySelectorAll('script[data-worker]')];
        const source = parts.every((part) => !part.src) ?
            parts.map((part) => part.textContent).join('\n;\n') :
            `importScripts(${parts.map((part) => JSON.stringify(part.src)).join(', ')});`;
        const started =
            new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
        // A worker that fails (its scripts, its memory) fails every job it had.
        started.onerror = (event) => {
            event.preventDefault();
            for (const job of waiting.values())
                job.reject(new Error(event.message || 'the worker stopped'));
            waiting.clear();
        };
        started.onmessage = ({data}) => {
            const job = waiting.get(data.id);
            if (!job)
                return;
            if ('progress' in data) {
                if (job.onProgress)
                    job.onProgress(data.progress);
                return;
            }
            waiting.delete(data.id);
            if ('error' in data)
                job.reject(new Error(data.error));
            else
                job.resolve(data.result);
        };
        return started;
    }

    // Asks the worker for `job`: a promise of its result.
    function Ask(job, data = {}, transfer = [], onProgress = null) {
        const id = nextJob++;
        ++jobsRunning;
        document.body.dataset.busy = 'true';
        return new Promise((resolve, reject) => {
                   waiting.set(id, {resolve, reject, onProgress});
                   worker.postMessage({...data, id, job, bins: kPeakBins}, transfer);
               })
            .finally(() => {
                if (--jobsRunning === 0)
                    delete document.body.dataset.busy;
            });
    }

    // A task shown while the worker does `job`, its share done on the bar.
    async function AskShowing(text, job, data = {}, transfer = []) {
        const task = StartTask(text);
        try {
            return await Ask(job, data, transfer, (share) => {
                task.share = share;
                ShowTasks();
            });
        } finally {
            EndTask(task);
        }
    }

    // ---- The player shared by every "listen" button.

    function Play(url, label, playing = null) {
        const player = $('player');
        const was = nowPlaying;
        nowPlaying = playing;
        if (was)
            DrawWaveform(was.sound);
        $('player-label').textContent = 'Playing: ' + label;
        player.src = url;
        player.play().catch(() => {});  // a browser that refuses to start still shows the controls
    }

    // The playhead follows the player on the waveform of the sound playing.
    function FollowPlayer() {
        const player = $('player');
        const step = () => {
            if (!nowPlaying)
                return;
            DrawWaveform(nowPlaying.sound);
            if (!player.paused && !player.ended)
                requestAnimationFrame(step);
        };
        for (const event of ['play', 'seeked', 'pause', 'ended'])
            player.addEventListener(event, () => requestAnimationFrame(step));
    }

    // ---- The sounds.

    // The file's own sample rate where its header tells it simply (WAV, FLAC,
    // Ogg Vorbis), so that the browser decodes without resampling; else the fallback.
    function NativeRate(bytes) {
        const Text = (at, length) => String.fromCharCode(...bytes.subarray(at, at + length));
        let rate = core.WavSampleRate(bytes);
        // FLAC: "fLaC", then the STREAMINFO block, whose rate is 20 bits at byte 18.
        if (!rate && bytes.length >= 22 && Text(0, 4) === 'fLaC')
            rate = (bytes[18] << 12) | (bytes[19] << 4) | (bytes[20] >> 4);
        // Ogg Vorbis: the first page (27 bytes of header, then its segment table)
        // holds the identification header: "\x01vorbis", the version (4 bytes),
        // the channels (1), then the rate.
        const packet = bytes.length > 26 ? 27 + bytes[26] : 0;
        if (bytes.length >= packet + 16 && Text(0, 4) === 'OggS' &&
            Text(packet, 7) === '\x01vorbis')
            rate = new DataView(bytes.buffer, bytes.byteOffset).getUint32(packet + 12, true);
        return rate >= kMinContextRate && rate <= kMaxContextRate ? rate : kFallbackRate;
    }

    // The browser's decoding of a sound file: its channels at its rate.
    async function DecodeChannels(bytes) {
        const context = new OfflineAudioContext(1, 1, NativeRate(bytes));
        const buffer = await context.decodeAudioData(bytes.slice().buffer);
        const channels = [];
        for (let c = 0; c < buffer.numberOfChannels; ++c)
            channels.push(buffer.getChannelData(c));
        return {channels, rate: buffer.sampleRate};
    }

    function NewSound(name, decoded) {
        const id = nextId++;
        const canvas = document.createElement('canvas');
        canvas.className = 'waveform';
        canvas.setAttribute('role', 'img');
        canvas.setAttribute(
            'aria-label', `Waveform of ${name}: above as given, below as the CPC plays it`);
        const sound = {
            id,
            name,
            decoded,
            length: 0,
            trims: {},
            colour: kSoundColours[(id - 1) % kSoundColours.length],
            canvas,
            original: null,
            originalUrl: null,
            cpc: null,
            waiting: null,
            limitSeconds: null
        };
        // A click on a lane plays it from there.
        canvas.addEventListener('click', async (event) => {
            const box = canvas.getBoundingClientRect();
            const lane = event.clientY - box.top < box.height / 2 ? 'original' : 'cpc';
            const view = WaveformView(sound);
            const seconds = CpcdigiWaveform.SecondsAt(canvas, view, event.clientX) -
                (lane === 'cpc' && view.cpc ? view.cpc.offsetSeconds : 0);
            await (lane === 'original' ? ListenOriginal(sound) : ListenCpc(sound));
            const player = $('player');
            const seek = () => {
                player.currentTime = Math.max(0, Math.min(seconds, player.duration || 0));
            };
            if (player.readyState >= 1)
                seek();
            else
                player.addEventListener('loadedmetadata', seek, {once: true});
        });
        return sound;
    }

    // A file as the command line takes it: refused by its first bytes,
    // decoded (by its first bytes or its name), or raw. The sound, or a note
    // why it could not be read.
    async function ReadFile(file, task) {
        const bytes = new Uint8Array(await file.arrayBuffer());
        const how = core.HowToRead(file.name, bytes.subarray(0, constants.signatureBytes));
        if (how.read === 'refuse')
            return {note: `Cannot read '${file.name}': ${how.reason}`};
        const raw = how.read === 'raw' ? bytes : core.RawSamplesOfWav(bytes);
        const sound = NewSound(file.name, how.read === 'decode');
        const onProgress = (share) => {
            task.share = share;
            ShowTasks();
        };
        let added;
        if (sound.decoded)
            sound.originalUrl = URL.createObjectURL(file);
        if (raw) {
            added = await Ask(
                'addRaw', {sound: sound.id, bytes: raw, decoded: sound.decoded}, [], onProgress);
            added.seconds = added.length / constants.soundRate;
        } else {
            let decoded;
            try {
                decoded = await DecodeChannels(bytes);
            } catch (error) {
                URL.revokeObjectURL(sound.originalUrl);
                const reason = error && error.message ? error.message : String(error);
                return {
                    note: `Cannot read '${file.name}': the browser cannot decode it (${reason}).`
                };
            }
            // The largest sound any kind admits; a longer one is refused by its length.
            const longest = Math.max(...kinds.map((kind) => kind.maxSamples));
            added = await Ask(
                'addChannels', {
                    sound: sound.id,
                    channels: decoded.channels,
                    rate: decoded.rate,
                    maxLength: longest,
                    cutoff: Kind().decodeCutoffHertz,
                    trim: Trim()
                },
                [], onProgress);
            sound.convertible = added.length <= longest;
        }
        sound.length = added.length;
        sound.trims = added.trims;
        sound.original = {peaks: added.peaks, seconds: added.seconds};
        return {sound};
    }

    async function AddFiles(files) {
        if (!files.length)
            return;
        readNotes = [];
        for (const file of files) {
            const task = StartTask(`Reading ${file.name}…`);
            try {
                const read = await ReadFile(file, task);
                if (read.sound)
                    sounds.push(read.sound);
                else
                    readNotes.push(read.note);
            } catch (error) {
                const reason = error && error.message ? error.message : String(error);
                readNotes.push(`Cannot read '${file.name}': ${reason}`);
            } finally {
                EndTask(task);
            }
            Update();
        }
    }

    function Move(index, by) {
        const to = index + by;
        if (to < 0 || to >= sounds.length)
            return;
        [sounds[index], sounds[to]] = [sounds[to], sounds[index]];
        Update();
    }

    function Remove(index) {
        const [sound] = sounds.splice(index, 1);
        ResolveWaiting(sound);
        for (const url of [sound.originalUrl, sound.cpc && sound.cpc.url])
            if (url)
                URL.revokeObjectURL(url);
        if (nowPlaying && nowPlaying.sound === sound)
            nowPlaying = null;
        Ask('forget', {sound: sound.id});
        Update();
    }

    function Button(text, label, action) {
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = text;
        button.setAttribute('aria-label', label);
        button.addEventListener('click', action);
        return button;
    }

    async function ListenOriginal(sound) {
        if (!sound.originalUrl) {
            const {wav} = await Ask('original', {sound: sound.id});
            sound.originalUrl = WavUrl(wav);
        }
        Play(sound.originalUrl, `${sound.name}, as given`, {sound, lane: 'original'});
    }

    async function ListenCpc(sound) {
        const cpc = await Rendered(sound);
        if (cpc.url)
            Play(cpc.url, `${sound.name}, as the CPC plays it`, {sound, lane: 'cpc'});
    }

    // ---- What the CPC plays of each sound, for the waveforms and "▶ CPC":
    // rendered by the worker whenever the kind or the level setting changes,
    // one sound at a time and always for the settings of the moment, so that
    // a change never waits behind renderings that an earlier one asked for.

    let renderTask = null;  // shown while any sound waits for its rendering
    let rendering = null;   // the sound the worker renders now
    let wanted = null;      // a sound to render before the others: one to hear

    const IsRendered = (sound) => sound.cpc && sound.cpc.key === RenderKey();

    function RenderNext() {
        if (rendering)
            return;
        const sound = wanted && sounds.includes(wanted) && !IsRendered(wanted) ?
            wanted :
            sounds.find((candidate) => !IsRendered(candidate));
        if (!sound) {
            if (renderTask)
                EndTask(renderTask);
            renderTask = null;
            return;
        }
        renderTask = renderTask || StartTask('');
        renderTask.text = `Converting ${sound.name} for the CPC…`;
        renderTask.share = null;
        ShowTasks();
        rendering = sound;
        const key = RenderKey();
        Ask('render', {
            sound: sound.id,
            name: sound.name,
            kind: Kind().name,
            keepLevel: KeepLevel(),
            trim: Trim(),
            mono: Mono(),
            table: AyTable()
        },
            [],
            (share) => {
                renderTask.share = share;
                ShowTasks();
            })
            .then((rendered) => {
                if (sound.cpc && sound.cpc.url)
                    URL.revokeObjectURL(sound.cpc.url);
                sound.cpc = rendered.wav ? {
                    key,
                    peaks: rendered.peaks,
                    seconds: rendered.seconds,
                    url: WavUrl(rendered.wav),
                    trim: rendered.trim,
                    warnings: rendered.warnings
                } :
                                           {key, peaks: null, seconds: 0, url: null};
                // What trimming takes off it for this kind's band may be news
                // to the checks; the sounds and the settings are as they were.
                const measured = MeasuredLength(sound);
                sound.trims = rendered.trims;
                if (sounds.includes(sound) && MeasuredLength(sound) !== measured)
                    Check();
                else
                    ShowMessages();
            })
            .catch((error) => {
                // Shown as its sound's note; the sound is not asked for again.
                readNotes.push(`Cannot convert '${sound.name}': ${error.message}`);
                sound.cpc = {key, peaks: null, seconds: 0, url: null};
                ShowMessages();
            })
            .finally(() => {
                rendering = null;
                if (wanted === sound)
                    wanted = null;
                DrawWaveform(sound);
                ResolveWaiting(sound);
                RenderNext();
            });
    }

    // Those waiting to hear `sound` hear it once it is rendered for the settings.
    function ResolveWaiting(sound) {
        if (!sound.waiting || (sounds.includes(sound) && !IsRendered(sound)))
            return;
        for (const resolve of sound.waiting.splice(0))
            resolve(sounds.includes(sound) ? sound.cpc : {url: null});
    }

    // A promise of the sound's rendering for the settings of the moment:
    // {key, peaks, seconds, url}, with no url for a sound too long for any kind.
    function Rendered(sound) {
        if (IsRendered(sound))
            return Promise.resolve(sound.cpc);
        wanted = sound;
        const promise =
            new Promise((resolve) => (sound.waiting = sound.waiting || []).push(resolve));
        RenderNext();
        return promise;
    }

    // What the waveform of `sound` shows now: a trimmed sound's CPC lane
    // starts where what it keeps starts in the sound as given.
    function WaveformView(sound) {
        const current = IsRendered(sound) && sound.cpc.peaks;
        const cpc = current ? {
            ...sound.cpc,
            offsetSeconds: sound.cpc.trim ? sound.cpc.trim.start / constants.soundRate : 0
        } :
                              null;
        const player = $('player');
        const playing = nowPlaying && nowPlaying.sound === sound && !player.ended;
        const offset = playing && nowPlaying.lane === 'cpc' && cpc ? cpc.offsetSeconds : 0;
        return {
            original: sound.original,
            cpc,
            colour: sound.colour,
            limitSeconds: sound.limitSeconds,
            playhead: playing ? {lane: nowPlaying.lane, seconds: offset + player.currentTime} : null
        };
    }

    // The canvas tells what it shows: the rendering drawn (data-drawn, its
    // key) and where the playhead is (data-playhead, "LANE SECONDS").
    function DrawWaveform(sound) {
        const view = WaveformView(sound);
        if (sound.canvas.isConnected)
            CpcdigiWaveform.Draw(sound.canvas, view);
        sound.canvas.dataset.drawn = IsRendered(sound) ? sound.cpc.key : '';
        sound.canvas.dataset.playhead = view.playhead && sound.canvas.isConnected ?
            `${view.playhead.lane} ${$('player').currentTime}` :
            '';
    }

    // A sound's length and sizes in the terms of -v: the bytes of its files
    // (as -v and a disk's listing count them) and, on a disk, what they take
    // there with their AMSDOS headers; what trimming took off, if anything,
    // in -v's words.
    function Details(sound) {
        const length = MeasuredLength(sound);
        const sizes = core.SoundSizes(length, Kind().name);
        const Count = (count) => numberFormat.format(count);
        let text = `${Seconds(length)}, ${Count(sizes.stored)} bytes`;
        if (Medium() === 'disk')
            text += sizes.files === 1 ?
                ` (${Count(sizes.disk)} on the disk, with its header)` :
                ` (${Count(sizes.disk)} on the disk, in ${sizes.files} files with their headers)`;
        const trim = Trim() && TrimOf(sound);
        if (trim && (trim.start || trim.end))
            text +=
                `, trimmed ${Seconds(trim.start)} at the start and ${Seconds(trim.end)} at the end`;
        return text + (sound.decoded ? ', decoded' : '');
    }

    function RenderList(refusedAt) {
        const list = $('sound-list');
        const focused = document.activeElement && document.activeElement.dataset.focusKey;
        list.replaceChildren();
        sounds.forEach((sound, index) => {
            const item = document.createElement('li');
            item.className = 'sound';
            item.style.setProperty('--sound-colour', sound.colour);
            if (index === refusedAt)
                item.classList.add('refused');
            const name = document.createElement('span');
            name.className = 'name';
            name.textContent = sound.name;
            const details = document.createElement('span');
            details.className = 'details';
            details.textContent = Details(sound);
            const listen = document.createElement('span');
            listen.className = 'buttons';
            const buttons = [
                [
                    'original',
                    Button(
                        '▶ Original', `Listen to ${sound.name} as given`,
                        () => ListenOriginal(sound))
                ],
                [
                    'cpc',
                    Button(
                        '▶ CPC', `Listen to ${sound.name} as the CPC plays it`,
                        () => ListenCpc(sound))
                ],
                ['up', Button('↑', `Move ${sound.name} up`, () => Move(index, -1))],
                ['down', Button('↓', `Move ${sound.name} down`, () => Move(index, 1))],
                ['remove', Button('Remove', `Remove ${sound.name}`, () => Remove(index))],
            ];
            for (const [key, button] of buttons) {
                button.dataset.focusKey = `${sound.id}-${key}`;
                button.dataset.action = key;
                button.classList.add(key);
                listen.append(button);
            }
            const action = (key) => listen.querySelector(`[data-action="${key}"]`);
            action('cpc').disabled = sound.convertible === false;
            action('up').disabled = index === 0;
            action('down').disabled = index === sounds.length - 1;
            item.append(name, details, sound.canvas, listen);
            list.append(item);
            DrawWaveform(sound);
        });
        $('no-sounds').hidden = sounds.length > 0;
        $('waveform-key').hidden = sounds.length === 0;
        // Keyboard users keep their place when a row moves under them.
        if (focused) {
            const again = list.querySelector(`[data-focus-key="${focused}"]`);
            if (again && !again.disabled)
                again.focus();
            else if (again)
                list.querySelector(`[data-focus-key^="${focused.split('-')[0]}-"]`).focus();
        }
    }

    // ---- The checks, the gauges and the messages.

    // #messages, at the top of the sound list, shows `lines` ([class, text]);
    // a line it did not show before brings it into view (clear of the
    // player's bar: see scroll-padding in style.css).
    function ShowLines(lines) {
        const same = lines.length === shownMessages.length &&
            lines.every(
                ([style, text], i) => style === shownMessages[i][0] && text === shownMessages[i][1]);
        if (same)
            return;
        const before = new Set(shownMessages.map(([, text]) => text));
        shownMessages = lines;
        const messages = $('messages');
        // The command line's options in the text are code, and never broken.
        messages.replaceChildren(...lines.map(([style, text]) => {
            const line = document.createElement('p');
            line.className = style;
            text.split(/(--[a-z0-9][a-z0-9-]*)/).forEach((part, i) => {
                if (i % 2 === 0) {
                    line.append(part);
                    return;
                }
                const option = document.createElement('code');
                option.textContent = part;
                line.append(option);
            });
            return line;
        }));
        if (lines.some(([, text]) => !before.has(text)))
            messages.scrollIntoView({block: 'nearest'});
    }

    // The messages of the moment, each in the command line's words: the files
    // that could not be read, the refusal (Make image's, once it refused) and
    // its hint, then the sounds' warnings (Make image's, once it made the
    // image; until then those of each sound rendered for the settings).
    function ShowMessages() {
        const lines = readNotes.map((note) => ['note', note]);
        const refused = lastMade && lastMade.refusal ? lastMade : check;
        if (refused && refused.refusal) {
            lines.push(['refusal', refused.refusal.replace(/\n$/, '')]);
            if (refused.hint)
                lines.push(['refusal-hint', refused.hint]);
        }
        const warnings = lastMade && lastMade.warnings ?
            lastMade.warnings :
            sounds.filter(IsRendered).flatMap((sound) => sound.cpc.warnings || []);
        for (const warning of warnings)
            lines.push(['warning', warning]);
        ShowLines(lines);
    }

    // A gauge: its meter (for assistive technology) and its bar, which shows
    // each sound's share in the sound's colour and the rest (the loader and
    // the player) in grey. `shares[i]` is the share of sounds[i].
    function SetGauge(id, value, max, text, shares, unit) {
        const meter = $(id);
        meter.max = max;
        meter.high = max * 0.9;
        meter.optimum = 0;
        meter.value = Math.min(value, max);
        $(id + '-text').textContent = text;
        const bar = $(id + '-bar');
        const segments = [];
        const Segment = (amount, colour, title) => {
            if (amount <= 0 || max <= 0)
                return;
            const segment = document.createElement('span');
            segment.style.width = `${(100 * amount) / max}%`;
            segment.style.background = colour;
            segment.title = `${title}: ${numberFormat.format(amount)}${unit ? ' ' + unit : ''}`;
            segments.push(segment);
        };
        shares.forEach((share, i) => Segment(share, sounds[i].colour, sounds[i].name));
        Segment(value - shares.reduce((sum, share) => sum + share, 0), kRestColour, 'the loader');
        bar.replaceChildren(...segments);
        bar.classList.toggle('over', value > max);
    }

    // A choice that refines another (data-needs="ID") is offered only while
    // that one is chosen; mono only with a kind that takes it.
    function OfferRefinements() {
        for (const control of document.querySelectorAll('[data-needs]'))
            control.disabled = !$(control.dataset.needs).checked;
        $('hifi-mono').disabled = !Kind().takesMono;
    }

    // The id of the choice of a kind asked for by `flags`: "hifi", "hifi-128k".
    const KindChoiceId = (flags) => flags.map((flag) => flag.replace(/^--/, '')).join('-');

    // A choice for each kind asked for by a flag, from the kinds' records: its
    // label, its hint with the figures it quotes, its flags; a kind whose
    // flags add one to another kind's refines that kind's choice.
    function MakeKindChoices() {
        const choices = kinds.filter((kind) => kind.flags.length > 0).map((kind) => {
            const id = KindChoiceId(kind.flags);
            const input = document.createElement('input');
            Object.assign(input, {type: 'checkbox', id});
            input.dataset.option = '';
            input.dataset.kind = kind.name;
            input.setAttribute('aria-describedby', `${id}-hint`);
            if (kind.flags.length > 1) {
                input.dataset.needs = KindChoiceId(kind.flags.slice(0, -1));
                input.disabled = true;
            }
            const label = document.createElement('label');
            label.htmlFor = id;
            label.textContent = kind.label;
            const hint = document.createElement('p');
            Object.assign(hint, {id: `${id}-hint`, className: 'hint'});
            for (const [i, part] of kind.pageHint.split(/[{}]/).entries()) {
                if (i % 2 === 0) {
                    hint.append(part);
                    continue;
                }
                const figure = document.createElement('span');
                figure.dataset.figure = part.includes('.') ? part : `${kind.name}.${part}`;
                hint.append(figure);
            }
            const code = document.createElement('code');
            code.textContent = kind.flags.join(' ');
            hint.append(' (', code, ')');
            const choice = document.createElement('div');
            choice.className = 'choice';
            choice.append(input, label, hint);
            return choice;
        });
        $('kind-choices').replaceWith(...choices);
    }

    // The sounds or the settings changed: an image made before no longer
    // matches them.
    function Update() {
        ++changes;
        lastMade = null;
        OfferRefinements();
        if (diskUrl) {  // the image offered no longer matches what the page shows
            URL.revokeObjectURL(diskUrl);
            diskUrl = null;
            if (tapeWavUrl)
                URL.revokeObjectURL(tapeWavUrl);
            tapeWavUrl = null;
            $('download-area').replaceChildren();
            $('screen-area').hidden = true;
            $('report-area').hidden = true;
            $('next-steps').hidden = true;
        }
        $('tape-speed-row').hidden = Medium() !== 'tape';
        Check();
        RenderNext();
    }

    // The core's checks of the sounds as the page knows them now: the gauges,
    // the list (a refused sound marked, where its limit falls) and the messages.
    function Check() {
        check = core.Capacity(
            Mode(), Kind().name, Medium(), Baud(), Trim(),
            sounds.map(
                (sound) =>
                    ({name: sound.name, length: MeasuredLength(sound), decoded: sound.decoded})));
        // A sound whose trimming is not known yet (one too long for any kind,
        // resampled only once it is to be trimmed) is not refused for a
        // length that trimming may shorten: the checks show no refusal until
        // it is known.
        if (Trim() && sounds.some((sound) => !TrimOf(sound)))
            check = {...check, refusal: '', hint: '', refusedAt: -1, limitAt: -1};
        // The medium's gauges show; the others' rows are hidden.
        for (const row of document.querySelectorAll('[data-gauge]'))
            row.hidden = !check.gauges.some((gauge) => gauge.id === row.dataset.gauge);
        for (const gauge of check.gauges) {
            const unit = gauge.unit ? ` ${gauge.unit}` : '';
            SetGauge(
                `gauge-${gauge.id}`, gauge.used, gauge.capacity,
                `${gauge.used} of ${gauge.capacity}${unit}`, gauge.shares, gauge.unit);
        }
        // The memory the kind's sounds share in mode 2, a sample a byte as given.
        SetGauge(
            'gauge-memory', check.memory.used, check.memory.capacity,
            `${numberFormat.format(check.memory.used)} of ${
                numberFormat.format(check.memory.capacity)} bytes`,
            check.memory.shares, 'bytes');
        $('gauge-memory-row').hidden = Mode() !== 2;
        // The limit falls in what the sound keeps, which a trimmed one starts later.
        sounds.forEach((sound, index) => {
            const trim = Trim() && TrimOf(sound);
            sound.limitSeconds = index === check.refusedAt && check.limitAt >= 0 ?
                (check.limitAt + (trim ? trim.start : 0)) / constants.soundRate :
                null;
        });
        RenderList(check.refusedAt);
        ShowMessages();
    }

    // ---- Making the disk.

    function DiskName() {
        return $('disk-name').value.trim() || kDefaultName + kMedia[Medium()].extension;
    }

    // The image name follows the medium chosen: "sounds.dsk" becomes "sounds.cdt".
    function MatchNameToMedium() {
        const name = $('disk-name').value.trim();
        const wanted = kMedia[Medium()].extension;
        for (const {extension} of Object.values(kMedia)) {
            if (name.toLowerCase().endsWith(extension)) {
                $('disk-name').value = name.slice(0, name.length - extension.length) + wanted;
                return;
            }
        }
    }

    // "sounds.wav" for the image "sounds.cdt".
    function TapeWavName() { return DiskName().replace(/\.[^.]*$/, '') + '.wav'; }

    function ShowScreen(lines) {
        $('screen').textContent = lines.join('\n');
        $('screen-area').hidden = lines.length === 0;
    }

    // What to do with the image: the steps for the medium chosen.
    function ShowNextSteps() {
        for (const steps of document.querySelectorAll('[data-steps-for]'))
            steps.hidden = steps.dataset.stepsFor !== Medium();
        for (const name of document.querySelectorAll('[data-image-name]'))
            name.textContent = name.dataset.imageName === 'wav' ? TapeWavName() : DiskName();
        $('next-steps').hidden = false;
    }

    async function MakeDisk() {
        if (sounds.length === 0) {
            readNotes = ['Add at least one sound first.'];
            Update();
            return;
        }
        Update();
        const asked = changes;
        const made = await AskShowing(`Making ${DiskName()}…`, 'make', {
            mode: Mode(),
            keepLevel: KeepLevel(),
            kind: Kind().name,
            medium: Medium(),
            baud: Baud(),
            trim: Trim(),
            mono: Mono(),
            list: sounds.map(({id, name, decoded}) => ({sound: id, name, decoded}))
        });
        if (asked !== changes)
            return;  // the sounds or the settings changed while it was made
        lastMade =
            made.refusal ? {refusal: made.refusal, hint: made.hint} : {warnings: made.warnings};
        ShowMessages();
        if (made.refusal)
            return;
        diskUrl = URL.createObjectURL(new Blob([made.image], {type: 'application/octet-stream'}));
        const link = document.createElement('a');
        link.id = 'download-disk';
        link.href = diskUrl;
        link.download = DiskName();
        link.textContent = `Download ${DiskName()}`;
        const size = document.createElement('span');
        size.textContent = ` (${numberFormat.format(made.image.length)} bytes)`;
        $('download-area').replaceChildren(link, size);
        if (made.sound) {
            tapeWavUrl = URL.createObjectURL(new Blob([made.sound], {type: 'audio/wav'}));
            const wav = document.createElement('a');
            wav.id = 'download-tape-wav';
            wav.href = tapeWavUrl;
            wav.download = TapeWavName();
            wav.textContent = `Download the tape's sound, ${TapeWavName()}`;
            $('download-area').append(document.createElement('br'), wav);
        }
        $('screen-command').textContent = kMedia[Medium()].run;
        ShowScreen(made.screen);
        $('report').textContent = made.report;
        $('report-area').hidden = false;
        ShowNextSteps();
        link.focus();
    }

    // ---- Opening a disk.

    let openedFile = null;  // the image opened last, opened again for other AY levels

    async function OpenDisk(file) {
        openedFile = file;
        for (const url of openedUrls)
            URL.revokeObjectURL(url);
        openedUrls = [];
        $('open-error').textContent = '';
        $('listing').textContent = '';
        $('disk-sounds').replaceChildren();
        const bytes = new Uint8Array(await file.arrayBuffer());
        const opened = await AskShowing(
            `Reading ${file.name}…`, 'open', {bytes, table: AyTable()}, [bytes.buffer]);
        if (opened.error) {
            $('open-error').textContent =
                `'${file.name}' is not a valid ${opened.type}: ${opened.error}`;
            return;
        }
        $('listing').textContent = opened.listing;
        for (const sound of opened.sounds) {
            const url = WavUrl(sound.wav);
            openedUrls.push(url);
            const item = document.createElement('li');
            const label = `${sound.name}, ${sound.seconds.toFixed(2)} s`;
            item.append(Button(
                '▶ ' + label, `Listen to ${sound.name} from the image`,
                () => Play(url, `${sound.name} from ${file.name}, as the CPC plays it`)));
            const save = document.createElement('a');
            save.href = url;
            save.download = sound.name + '.wav';
            save.textContent = 'WAV';
            save.setAttribute('aria-label', `Save ${sound.name} as a WAV file`);
            item.append(' ', save);
            $('disk-sounds').append(item);
        }
    }

    // ---- Wiring.

    function Wire() {
        $('sound-files').addEventListener('change', async (event) => {
            const files = [...event.target.files];
            event.target.value = '';
            await AddFiles(files);
        });
        // Files dropped anywhere but on the disk opener become sounds; the
        // browser must not open them in place of the page.
        document.addEventListener('dragover', (event) => event.preventDefault());
        document.addEventListener('drop', (event) => {
            event.preventDefault();
            if (event.target === $('open-disk'))
                return;
            AddFiles([...event.dataTransfer.files]);
        });
        const zone = $('drop-zone');
        zone.addEventListener('dragenter', () => zone.classList.add('over'));
        zone.addEventListener('dragleave', () => zone.classList.remove('over'));
        zone.addEventListener('drop', () => zone.classList.remove('over'));
        for (const control of document.querySelectorAll('[data-medium]'))
            control.addEventListener('change', MatchNameToMedium);
        for (const control of document.querySelectorAll('[data-option]'))
            control.addEventListener('change', Update);
        $('make-disk').addEventListener('click', MakeDisk);
        // Other AY levels change what is heard, not what is made: the
        // renderings are made again, and the image opened last read again.
        $('ay-table').addEventListener('change', () => {
            RenderNext();
            if (openedFile)
                OpenDisk(openedFile);
        });
        $('disk-name').addEventListener('input', () => {
            const link = $('download-disk');
            if (link) {
                link.download = DiskName();
                link.textContent = `Download ${DiskName()}`;
            }
            const wav = $('download-tape-wav');
            if (wav) {
                wav.download = TapeWavName();
                wav.textContent = `Download the tape's sound, ${TapeWavName()}`;
            }
            if (!$('next-steps').hidden)
                ShowNextSteps();
        });
        $('open-disk').addEventListener('change', (event) => {
            if (event.target.files.length)
                OpenDisk(event.target.files[0]);
        });
        // The waveforms follow the list's width.
        let width = 0;
        new ResizeObserver(([entry]) => {
            if (Math.round(entry.contentRect.width) === width)
                return;
            width = Math.round(entry.contentRect.width);
            sounds.forEach(DrawWaveform);
        }).observe($('sound-list'));
        FollowPlayer();
    }

    // The figures the page's hints quote, from the core: each element with
    // data-figure="KIND.FIELD" shows that kind's figure, "constants.FIELD" a
    // fixed one.
    function ShowFigures() {
        for (const element of document.querySelectorAll('[data-figure]')) {
            const [owner, field] = element.dataset.figure.split('.');
            const source =
                owner === 'constants' ? constants : kinds.find((kind) => kind.name === owner);
            const value = source ? source[field] : undefined;
            if (value !== undefined)
                element.textContent =
                    typeof value === 'number' ? numberFormat.format(value) : value;
        }
    }

    // The core's bytes: inline in the single-file page (gzip, in base64),
    // else the site's cpcdigi.wasm.
    async function CoreBinary() {
        const inline = $('core-wasm');
        if (!inline)
            return (await fetch('cpcdigi.wasm')).arrayBuffer();
        const packed = Uint8Array.from(atob(inline.textContent.trim()), (c) => c.charCodeAt(0));
        const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
        return new Response(stream).arrayBuffer();
    }

    // The player's bar stays at the foot of the window: what the page brings
    // into view stops above it, however tall it is (it wraps on a narrow one).
    function KeepClearOfPlayer() {
        const bar = document.querySelector('footer');
        new ResizeObserver(() => {
            document.documentElement.style.setProperty(
                '--player-height', `${bar.getBoundingClientRect().height}px`);
        }).observe(bar);
    }

    async function Start() {
        KeepClearOfPlayer();
        const task = StartTask('Starting…');
        try {
            const binary = await CoreBinary();
            worker = StartWorker();
            const copy = binary.slice(0);
            const workerStarted = Ask('start', {wasm: copy}, [copy]);
            core = await CpcdigiModule({wasmBinary: binary});
            constants = core.Constants();
            kinds = [...core.Kinds()];
            MakeKindChoices();
            ShowFigures();
            Wire();
            Update();
            await workerStarted;
            document.body.dataset.ready = 'true';
        } catch (error) {
            ShowLines([[
                'refusal',
                `The page could not start: ${
                    error && error.message ?
                        error.message :
                        error}. Open it from a web server, or open the single file cpcdigi.html.`
            ]]);
        } finally {
            EndTask(task);
        }
    }

    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', Start);
    else
        Start();
})();
