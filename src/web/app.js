// The page: the sounds in disk order, the checks as they change, the disk
// made and offered for download, and a disk image read back. Every check and
// every refusal's words come from the core (cpcdigi.wasm); this file only
// gathers the sounds and shows what the core says.
'use strict';

(() => {
    const kDefaultDiskName = 'cpcdigi.dsk';
    const kKilobyte = 1024;

    const $ = (id) => document.getElementById(id);
    const numberFormat = new Intl.NumberFormat('en');

    let core = null;
    let soundFiles = null;  // the decoding and resampling, over the core
    let kinds = [];         // the core's sound kinds, 4-bit first
    let constants = null;
    let nextId = 1;
    // {id, name, decoded, raw: Uint8Array | null, signals: {cutoff: Float32Array},
    //  mono: {samples, rate} | null, length, originalUrl,
    //  samples: {keepLevel, kind, bytes} | null}
    const sounds = [];
    let readNotes = [];  // sounds that could not be read, until the next files come
    let diskUrl = null;
    let openedUrls = [];

    const Mode = () => ($('mode-2').checked ? 2 : 1);
    const KeepLevel = () => $('keep-level').checked;
    // The kind the page's choice names (each choice carries its kind's name);
    // the first kind when none is chosen.
    function Kind() {
        const chosen = document.querySelector('[data-kind]:checked');
        const name = chosen ? chosen.dataset.kind : kinds[0].name;
        return kinds.find((kind) => kind.name === name) || kinds[0];
    }

    function Seconds(length) { return (length / constants.soundRate).toFixed(2) + ' s'; }

    function Bytes(count) {
        const bytes = numberFormat.format(count) + ' bytes';
        return count < kKilobyte ? bytes : `${bytes} (${(count / kKilobyte).toFixed(1)} kB)`;
    }

    function WavUrl(bytes) { return URL.createObjectURL(new Blob([bytes], {type: 'audio/wav'})); }

    // The 8 kHz signal of a decoded sound, band-limited for the chosen kind:
    // resampled from the decoded mono the first time a kind asks for it.
    function SignalOf(sound) {
        const cutoff = Kind().decodeCutoffHertz;
        if (!sound.signals[cutoff] && sound.mono) {
            sound.signals[cutoff] =
                soundFiles.ResampleTo8k(sound.mono.samples, sound.mono.rate, sound.length, cutoff);
        }
        return sound.signals[cutoff] || null;
    }

    // The 8 kHz unsigned 8-bit samples the core converts: a raw sound's bytes,
    // or a decoded one scaled for the current keep-level and hi-fi settings.
    function SamplesOf(sound) {
        if (sound.raw)
            return sound.raw;
        const signal = SignalOf(sound);
        if (!signal)
            return null;
        if (!sound.samples || sound.samples.keepLevel !== KeepLevel() ||
            sound.samples.kind !== Kind().name) {
            sound.samples = {
                keepLevel: KeepLevel(),
                kind: Kind().name,
                bytes: core.ToEightBits(signal, KeepLevel())
            };
        }
        return sound.samples.bytes;
    }

    // ---- The player shared by every "listen" button.

    function Play(url, label) {
        const player = $('player');
        $('player-label').textContent = 'Playing: ' + label;
        player.src = url;
        player.play().catch(() => {});  // a browser that refuses to start still shows the controls
    }

    // ---- The sounds.

    async function ReadFile(file) {
        const bytes = new Uint8Array(await file.arrayBuffer());
        const sound = {
            id: nextId++,
            name: file.name,
            decoded: false,
            raw: null,
            signals: {},
            mono: null,
            length: 0,
            originalUrl: null,
            samples: null
        };
        if (!core.IsDecodedSoundName(file.name)) {
            sound.raw = bytes;
            sound.length = bytes.length;
            return sound;
        }
        sound.decoded = true;
        // The largest sound any kind admits; a longer one is refused by its length.
        const longest = Math.max(...kinds.map((kind) => kind.maxSamples));
        const cutoff = Kind().decodeCutoffHertz;
        const decoded = await soundFiles.DecodeSoundFile(bytes, longest, cutoff);
        sound.raw = decoded.raw || null;
        if (decoded.signal)
            sound.signals[cutoff] = decoded.signal;
        sound.mono = decoded.mono ? {samples: decoded.mono, rate: decoded.rate} : null;
        sound.length = decoded.length;
        sound.originalUrl = URL.createObjectURL(file);
        return sound;
    }

    async function AddFiles(files) {
        if (!files.length)
            return;
        readNotes = [];
        for (const file of files) {
            $('reading').textContent = `Reading ${file.name}…`;
            try {
                sounds.push(await ReadFile(file));
            } catch (error) {
                const reason = error && error.message ? error.message : String(error);
                readNotes.push(
                    `Cannot read '${file.name}': the browser cannot decode it (${reason}).`);
            }
            Update();
        }
        $('reading').textContent = '';
        Update();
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
        if (sound.originalUrl)
            URL.revokeObjectURL(sound.originalUrl);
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

    function ListenOriginal(sound) {
        const url = sound.originalUrl || WavUrl(core.SamplesWav(sound.raw));
        if (!sound.originalUrl)
            sound.originalUrl = url;
        Play(url, `${sound.name}, as given`);
    }

    function ListenCpc(sound) {
        const samples = SamplesOf(sound);
        if (!samples)
            return;
        Play(
            WavUrl(core.RenderedWav(samples, KeepLevel(), Kind().name)),
            `${sound.name}, as the CPC plays it`);
    }

    function RenderList(refusedAt) {
        const list = $('sound-list');
        const focused = document.activeElement && document.activeElement.dataset.focusKey;
        list.replaceChildren();
        sounds.forEach((sound, index) => {
            const item = document.createElement('li');
            item.className = 'sound';
            if (index === refusedAt)
                item.classList.add('refused');
            const name = document.createElement('span');
            name.className = 'name';
            name.textContent = sound.name;
            const details = document.createElement('span');
            details.className = 'details';
            details.textContent =
                `${Seconds(sound.length)}, ${
                    Bytes(core.SoundDiskBytes(sound.length, Kind().name))} on the disk` +
                (sound.decoded ? ', decoded' : '');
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
            action('cpc').disabled = !SamplesOf(sound);
            action('up').disabled = index === 0;
            action('down').disabled = index === sounds.length - 1;
            item.append(name, details, listen);
            list.append(item);
        });
        $('no-sounds').hidden = sounds.length > 0;
        // Keyboard users keep their place when a row moves under them.
        if (focused) {
            const again = list.querySelector(`[data-focus-key="${focused}"]`);
            if (again && !again.disabled)
                again.focus();
            else if (again)
                list.querySelector(`[data-focus-key^="${focused.split('-')[0]}-"]`).focus();
        }
    }

    // ---- The checks, the gauge and the messages.

    function ShowMessages(refusal) {
        const messages = $('messages');
        messages.replaceChildren();
        for (const note of readNotes) {
            const line = document.createElement('p');
            line.className = 'note';
            line.textContent = note;
            messages.append(line);
        }
        if (refusal) {
            const line = document.createElement('p');
            line.className = 'refusal';
            line.textContent = refusal.replace(/\n$/, '');
            messages.append(line);
        }
    }

    function SetGauge(id, value, max, text) {
        const meter = $(id);
        meter.max = max;
        meter.high = max * 0.9;
        meter.optimum = 0;
        meter.value = Math.min(value, max);
        $(id + '-text').textContent = text;
    }

    function Update() {
        if (diskUrl) {  // the disk offered no longer matches what the page shows
            URL.revokeObjectURL(diskUrl);
            diskUrl = null;
            $('download-area').replaceChildren();
            $('screen-area').hidden = true;
        }
        const check = core.Capacity(
            Mode(), Kind().name,
            sounds.map(({name, length, decoded}) => ({name, length, decoded})));
        for (const gauge of check.gauges) {
            const unit = gauge.unit ? ` ${gauge.unit}` : '';
            SetGauge(
                `gauge-${gauge.id}`, gauge.used, gauge.capacity,
                `${gauge.used} of ${gauge.capacity}${unit}`);
        }
        // The memory the kind's sounds share in mode 2, a sample a byte as given.
        SetGauge(
            'gauge-memory', check.memory.used, check.memory.capacity,
            `${numberFormat.format(check.memory.used)} of ${
                numberFormat.format(check.memory.capacity)} bytes`);
        $('gauge-memory-row').hidden = Mode() !== 2;
        RenderList(check.refusedAt);
        ShowMessages(check.refusal);
    }

    // ---- Making the disk.

    function DiskName() { return $('disk-name').value.trim() || kDefaultDiskName; }

    function ShowScreen(lines) {
        $('screen').textContent = lines.join('\n');
        $('screen-area').hidden = lines.length === 0;
    }

    function MakeDisk() {
        if (sounds.length === 0) {
            readNotes = ['Add at least one sound first.'];
            Update();
            return;
        }
        const input = sounds.map((sound) => ({
                                     name: sound.name,
                                     samples: SamplesOf(sound) || new Uint8Array(sound.length),
                                     decoded: sound.decoded
                                 }));
        const made = core.MakeDisk(Mode(), KeepLevel(), Kind().name, input);
        Update();
        if (made.refusal) {
            ShowMessages(made.refusal);
            return;
        }
        diskUrl = URL.createObjectURL(new Blob([made.image], {type: 'application/octet-stream'}));
        const link = document.createElement('a');
        link.id = 'download-disk';
        link.href = diskUrl;
        link.download = DiskName();
        link.textContent = `Download ${DiskName()}`;
        const size = document.createElement('span');
        size.textContent = ` (${numberFormat.format(made.image.length)} bytes)`;
        $('download-area').replaceChildren(link, size);
        ShowScreen(made.screen);
        link.focus();
    }

    // ---- Opening a disk.

    async function OpenDisk(file) {
        for (const url of openedUrls)
            URL.revokeObjectURL(url);
        openedUrls = [];
        $('open-error').textContent = '';
        $('listing').textContent = '';
        $('disk-sounds').replaceChildren();
        const opened = core.OpenDisk(new Uint8Array(await file.arrayBuffer()));
        if (opened.error) {
            $('open-error').textContent =
                `'${file.name}' is not a valid CPC DATA disk image: ${opened.error}`;
            return;
        }
        $('listing').textContent = opened.listing;
        for (const sound of opened.sounds) {
            const url = WavUrl(sound.wav);
            openedUrls.push(url);
            const item = document.createElement('li');
            const label = `${sound.name}, ${sound.seconds.toFixed(2)} s`;
            item.append(Button(
                '▶ ' + label, `Listen to ${sound.name} from the disk`,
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
        for (const control of document.querySelectorAll('[data-option]'))
            control.addEventListener('change', Update);
        $('make-disk').addEventListener('click', MakeDisk);
        $('disk-name').addEventListener('input', () => {
            const link = $('download-disk');
            if (link) {
                link.download = DiskName();
                link.textContent = `Download ${DiskName()}`;
            }
        });
        $('open-disk').addEventListener('change', (event) => {
            if (event.target.files.length)
                OpenDisk(event.target.files[0]);
        });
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

    CpcdigiModule().then((module) => {
        core = module;
        constants = core.Constants();
        kinds = [...core.Kinds()];
        soundFiles = CpcdigiSound(core);
        ShowFigures();
        Wire();
        Update();
        document.body.dataset.ready = 'true';
    });
})();
